// SPDX-License-Identifier: MIT
// The run's temporary files: "%ld.tmp" names in the current directory, taken
// from one counter, and the files the run makes under them.
//
// A name is only taken when it is chosen; the file is made when a step first
// opens it for writing, exclusively (never through a link, mode 0600). When
// someone else took the name in between, the file goes under the next free name
// instead and the run keeps using its first name for it. Reading, rewriting and
// deleting a taken name reach only the file the run made there (same device and
// inode); a name taken but not made names no file.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/native.h"

namespace moxta {

// One temporary name and the file made under it.
struct TempFile {
  std::string name;  // the name the run knows it by
  std::string real;  // the name its file went under
  bool made = false;
  FileId id;
  int slot = -1;     // its entry in the signal cleanup table
};

// The temporary names of one session (platform/session.h): the counter, the
// names taken and the files made. The functions below work on the current
// session's.
struct TempRegistry {
  int32_t counter = 0;
  std::string dir;  // where the names live: "" for the current directory, else "dir/"
  std::vector<TempFile> temps;
  std::unordered_set<std::string> taken;  // every name and real name in `temps`
};

// Takes the next free name: the counter's value formatted as "%ld.tmp" (after
// the registry's `dir`), the
// counter then advancing modulo 1000000. Names that something in the current
// directory holds (a file, a directory, a link, even a dangling one) and names
// the run took before are passed over. Returns "" when no name is free.
std::string TakeTempName();

// TakeTempName, passing over the names in `avoid` (nullptr: none) as well,
// without taking them: for files of the run's own that must not take a name
// the command is about to use for a file of the user's.
std::string TakeTempNameAvoiding(const std::unordered_set<std::string>* avoid);

// Sets the counter (for tests).
void SetTempCounterValue(int32_t value);

// True when `name` is one the run has taken, as chosen or as the name its file
// went under.
bool IsTempName(const std::string& name);

// True when `path` reaches a taken name however it is spelled (a bare name, or
// a path whose directory is the current one), or is the same file as one the
// run made (a link to it).
bool NamesTempFile(const std::string& path);

// NamesTempFile when the caller already has the identity of what `path` names
// (`id`, or nullptr when nothing stands under it).
bool NamesTempFile(const std::string& path, const FileId* id);

enum class TempAccess { kRead, kWrite, kAppend };

// Opens the file of the taken name `name`: kRead only the file the run made;
// kWrite and kAppend make it first when the run has not (kWrite truncates one
// it has). Returns a descriptor, -1 with errno set when it can't (ENOENT for a
// name whose file the run has not made), or -2 when `name` is not taken.
int OpenTempFile(const std::string& name, TempAccess access);

// Removes the file the run made under `name`, if it is still that file. The
// name stays taken; a later write makes a new file.
void DeleteTempFile(const std::string& name);

// Removes every file the run made under its names.
void DeleteAllTempFiles();

}  // namespace moxta
