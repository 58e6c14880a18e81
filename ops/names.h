// SPDX-License-Identifier: MIT
// Names every operation on an archive starts from: the completed library name
// and the two temporary names of a command.
#pragma once

#include <string>

namespace moxta {

// The library name: `archive` when a file of that name exists or the name has an
// extension; otherwise drive, directory and the base name (DOS-cut) with ".mox".
std::string CompleteLibraryName(const std::string& archive);

// The two temporary names every command takes, in order T1 then T2. False
// after "Error: No temporary file name is free\n" when there are not two.
struct TempNames {
  std::string t1;
  std::string t2;
};
bool TakeTempNames(TempNames* names);

// Deletes the file the session made under a temporary name, if any; the name
// stays the session's.
void DeleteTemp(const std::string& path);

// Deletes the files the session made under T1 and T2, if they are still there.
void ReleaseTemps(const TempNames& temps);

}  // namespace moxta
