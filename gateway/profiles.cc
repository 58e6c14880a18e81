#include "gateway/profiles.h"

// Not written yet.
void LoadArchiverTable(ArchiverTable* table) { *table = ArchiverTable(); }
void SelectArchiverByName(ArchiverTable*, const std::string&) {}
int FindArchiveFile(const ArchiverTable&, const std::string&, std::string*) { return 1; }
int DetectArchiver(const ArchiverTable&, const std::string&) { return 0; }
