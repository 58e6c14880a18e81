// SPDX-License-Identifier: MIT
// The external archivers of moxta.ini: the table, selection, archive search and
// signature detection. Profile N is the section "archiver" followed by N; its
// values are looked up each time they are needed, nothing is kept in memory.
#pragma once

#include <cstdint>
#include <string>

namespace moxta {

struct ArchiverTable {
  int32_t number = 0;    // profiles archiver1 .. archiver(number)
  int32_t selected = 0;  // profile used for A and M; 0 = none (MOXTA's own format)
};

// The section name of profile `index`: "archiver" and the number in decimal.
std::string ProfileSection(int32_t index);

// Fills the table from the "number" and "default" keys of section "archiver":
// decimal, cut to their low 16 bits as signed values; missing or empty gives 0.
// The two are not checked against each other.
void LoadArchiverTable(ArchiverTable* table);

// Selects the first profile (1..number) whose "name" equals `name` case-blind.
// Otherwise prints "Error: Cannot find the archiver type specified on the
// command-line\n" and "Warning: Using the default archiver to process\n" and
// keeps the selection as it was.
void SelectArchiverByName(ArchiverTable* table, const std::string& name);

// Searches the archive file for `given`: the name itself; then, with its
// extension dropped (base name and extension split with DOS 8.3 limits), the
// name with ".mox"; then with each profile's "extention" in number order (a "."
// put in front when missing; an empty one adds nothing). A candidate exists when
// it can be opened for reading. Returns 0 with the name in `found`, else 1 with
// the last candidate tried in `found`. Prints nothing.
int FindArchiveFile(const ArchiverTable& table, const std::string& given, std::string* found);

// Opens `path` for reading; when that fails prints "Error: File cannot be
// opened\n" and returns -1. Otherwise returns the first profile in number order
// whose "_verify" signature bytes all match, or 0 when none does. A byte at an
// offset at or beyond the end of the file, or at a negative offset, reads as 0
// (nothing outside the file is read). A profile without signature bytes matches
// every file. The file is never written.
int DetectArchiver(const ArchiverTable& table, const std::string& path);

}  // namespace moxta
