// The add flows of the full edition (commands A and M), solid and distributed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "front/common.h"
#include "methods/registry.h"

struct ArchiverTable;
struct ArchiveLock;

// One call of the executor as the add flows see it: the request, the completed
// library name and the call's two temporary names.
struct AddCall {
  MethodId method = 0;
  uint16_t flags = 0;
  int16_t dflag = 0;
  const std::vector<std::string>* files = nullptr;
  int16_t file_count = 0;
  ArchiverTable* table = nullptr;
  std::string library;
  TempNames temps;
  ArchiveLock* lock = nullptr;  // the update's lock on the archive (or its directory)
};

// True when `path` names the call's T1 or T2, or any other name the run took
// for a temporary file, however it is spelled (the temporary files live in the
// current directory) and even before they exist.
bool NamesOwnTemp(const std::string& path, const TempNames& temps);

// Adds the files to a solid archive: gathers the old inner library (on an update)
// and the files in T2, compresses it into T1 and writes the archive anew, keeping
// its comment. An existing distributed archive is handed on to a new executor call
// without Solid after its warning line. Returns 0, or 1 when the archive could not
// be read, expanded, compressed or written, or its old members don't end cleanly
// (the old archive then stays as it was), or when a file argument was not added
// whole (missing, unreadable, too large, refused, changed while read).
int SolidAdd(const AddCall& call);

// Appends each file, compressed by itself through T1, to a distributed archive
// (created when missing). An existing solid archive is handed on to a new executor
// call with Solid after its warning line. A file that fails is reported and left
// out; the loop goes on. A set body checksum is turned off on the disk before the
// first append and stored again after the last, so an add cut short leaves every
// earlier member readable. Returns 0, or 1 when the archive could not be read or
// created, its members don't end cleanly (nothing is appended then), its body
// checksum could not be brought up to date, or a file argument was not added
// (missing, unreadable, too large, refused, not compressed, changed while read).
int DistributedAdd(const AddCall& call);
