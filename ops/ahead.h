// SPDX-License-Identifier: MIT
// The files of a distributed add compressed ahead of their turn, on worker
// threads: a small file read once into memory, its checksum taken and its
// data compressed into memory, a larger one compressed into a temporary file
// of its own; the add takes each result at the file's turn, so that what it
// appends and says stays in the order of the command line.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "methods/registry.h"
#include "ops/passes.h"
#include "platform/file.h"
#include "platform/memstream.h"
#include "platform/native.h"

namespace moxta {

// One file in flight: its job, the temporary file it writes (or, in memory,
// the file's bytes, their checksum and what they compress to), and the file's
// identity and stamp when the job opened it.
struct AheadSlot {
  std::unique_ptr<PassJob> job;
  std::string temp;
  size_t file = 0;
  bool busy = false;
  FileId id;
  FileStamp stamp;
  bool in_memory = false;
  const char* path = nullptr;  // the file's name, for the job
  std::unique_ptr<unsigned char[]> data;
  int64_t held = 0;  // the bytes of `data`, or once the job is over and `data` freed, of
                     // `packed`: the calling thread's own (the job rewrites `stamp`)
  uint32_t checksum = 0;  // of the file's bytes, as BuildEntry takes it
  MemorySink packed;
};

struct CompressAhead {
  const CodecEntry* codec = nullptr;  // nullptr: every file is compressed at its turn
  const std::vector<std::string>* files = nullptr;
  int64_t largest = 0;  // files up to this size go ahead (the codec splits larger ones itself)
  size_t scan = 0;      // the next file to look at
  std::unordered_set<std::string> avoid;  // names the slots' files never take: the files'
  std::vector<AheadSlot> slots;

  CompressAhead() = default;
  ~CompressAhead();  // waits for what is in flight and removes its files
  CompressAhead(const CompressAhead&) = delete;
  CompressAhead& operator=(const CompressAhead&) = delete;
};

// Sets `ahead` up for compressing `files` with `method`: only a codec that
// keeps no state between files, and only while workers are spare.
void SetUpAhead(CompressAhead* ahead, MethodId method, const std::vector<std::string>* files);

// Starts jobs for the files after `turn` while slots are free and the files in
// memory leave room: non-empty regular files up to the codec's own split size
// that are none of the run's temporary files and that open for reading. Says
// nothing.
void RunAhead(CompressAhead* ahead, size_t turn);

// The slot that compressed file `turn`, once its job is over, when the file is
// still the one it read (same identity, length and times; `named_now`, when
// given, is the identity its name has now, or nullptr for none) and, in
// memory, the job compressed it without a fault; else nullptr, the job dropped
// and its file removed, and the file is compressed at its turn (which says any
// fault).
AheadSlot* TakeAhead(CompressAhead* ahead, size_t turn, const FileId* named_now = nullptr);

// TakeAhead for a file compressed in memory; nullptr at once for any other
// (its job goes on).
AheadSlot* TakeAheadInMemory(CompressAhead* ahead, size_t turn, const FileId* named_now);

// Drops file `turn`'s job, if any, and frees its slot.
void DropAhead(CompressAhead* ahead, size_t turn);

// Frees the slot after its result was used (its temporary file removed).
void FreeAhead(AheadSlot* slot);

}  // namespace moxta
