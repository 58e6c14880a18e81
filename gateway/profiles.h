// The external archivers of moxta.ini: the table, selection, archive search and
// signature detection.
#pragma once

#include <cstdint>
#include <string>

struct ArchiverTable {
  int32_t number = 0;    // profiles archiver1 .. archiver(number)
  int32_t selected = 0;  // profile used for A and M; 0 = none (MOXTA's own format)
};

// Fills the table from the "number" and "default" keys of section "archiver".
void LoadArchiverTable(ArchiverTable* table);

// Selects the first profile whose "name" equals `name` case-blind; otherwise
// prints the two lines of a name not found and keeps the selection.
void SelectArchiverByName(ArchiverTable* table, const std::string& name);

// Searches the archive file for `given`: the name itself, then with ".mox", then
// with each profile's extension. Returns 0 with the name in `found`, else 1.
int FindArchiveFile(const ArchiverTable& table, const std::string& given, std::string* found);

// -1 when `path` can't be opened for update (message printed), 0 when no profile's
// signature matches, N when profile N matches first.
int DetectArchiver(const ArchiverTable& table, const std::string& path);
