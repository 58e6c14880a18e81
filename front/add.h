// The add flows of the full edition (commands A and M), solid and distributed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "front/common.h"
#include "methods/registry.h"

struct ArchiverTable;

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
};

// True when `path` names the call's T1 or T2, however it is spelled (the
// temporary files live in the current directory) and even before they exist.
bool NamesOwnTemp(const std::string& path, const TempNames& temps);

// Adds the files to a solid archive: gathers the old inner library (on an update)
// and the files in T2, compresses it into T1 and writes the archive anew, keeping
// its comment. An existing distributed archive is handed on to a new executor call
// without Solid after its warning line. Returns 0, or 1 when the archive could not
// be read, expanded, compressed or written (the old archive then stays as it was).
int SolidAdd(const AddCall& call);

// Appends each file, compressed by itself through T1, to a distributed archive
// (created when missing). An existing solid archive is handed on to a new executor
// call with Solid after its warning line. A file that fails is reported and left
// out; the loop goes on. Returns 0, or 1 when the archive could not be read or
// created or its body checksum could not be brought up to date.
int DistributedAdd(const AddCall& call);
