#include "gateway/config.h"

// Not written yet.
void SetConfigProgramPath(const char*) {}
std::string ReadConfigValue(const std::string&, const std::string&) { return std::string(); }
