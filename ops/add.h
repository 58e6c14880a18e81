// SPDX-License-Identifier: MIT
// The add operation (commands A and M): files into a solid or a distributed
// archive, made when missing. It speaks through the session's sink.
#pragma once

#include <string>
#include <vector>

#include "methods/registry.h"
#include "ops/names.h"

namespace moxta {

struct Session;

struct AddRequest {
  std::string archive;  // the name as given (what a first gateway offer sees)
  std::string library;  // the completed library name
  std::vector<std::string> files;
  MethodId method = 0;
  bool solid = false;
};

// Offered the command before each pass: returns -1 to decline, or the
// operation's status when it took the command.
struct AddOffer {
  int (*offer)(void* context, const std::string& archive, const std::string& pattern);
  void* context;
};

// True when `path` names the call's T1 or T2, or any other name the session
// took for a temporary file, however it is spelled (the temporary files live in
// the current directory) and even before they exist.
bool NamesOwnTemp(const std::string& path, const TempNames& temps);

// Adds the request's files, holding an exclusive lock on the archive (or its
// directory, for a new one) throughout. `offer` (may be null) is asked first.
//
// Solid: gathers the old inner library (on an update) and the files in T2,
// compresses it into T1 and writes the archive anew, keeping its comment.
// Distributed: appends each file, compressed by itself through T1, to the
// archive (created when missing); a set body checksum is turned off on the disk
// before the first append and stored again after the last, so an add cut short
// leaves every earlier member readable. A file that fails is reported and left
// out; the loop goes on.
//
// An existing archive of the other layout is said so ("Warning : Cannot add
// files solidly to distributed archives, going distributed\n" or "Warning:
// Cannot add distributedly to a solid archive, adding solidly\n") and the files
// go in in its layout in a second pass, which takes two more temporary names
// ("Error: No temporary file name is free\n" and 1 when there are none), is
// offered again (with the library name) and lets its names go at the end.
//
// Returns 0; 1 when the archive could not be read, expanded, compressed,
// created or written, its members don't end cleanly (nothing is appended then
// and the old archive stays as it was), its body checksum could not be brought
// up to date, or a file argument was not added whole (missing, unreadable, too
// large, refused, not compressed, changed while read); kFatalStatus
// (platform/livefiles.h) at once after a codec error that ends the run.
int AddFiles(Session& session, const AddRequest& request, const TempNames& temps,
             const AddOffer* offer);

}  // namespace moxta
