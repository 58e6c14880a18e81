/*
 * Both entry points ignore their arguments and report failure with 1.
 */
#include "front/inspect.h"

// Not written yet.
int ExtractLibrary(const std::string&, const std::vector<std::string>&, const TempNames&) {
  return 1;
}
int ListLibrary(const std::string&, bool, const TempNames&) { return 1; }
