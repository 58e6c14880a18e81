// SPDX-License-Identifier: MIT
// The compressed members of an extraction expanded ahead of the walk, on
// worker threads: a small member's data is read into memory and expanded into
// memory, a larger one's copied to a temporary file of its own and expanded
// into another; at the member's turn the walk says the job's lines and writes
// the expanded bytes to the member's file, opened then as always, so that
// every line, every file and every refusal stays as the walk alone gives them.
//
// One case goes further: a small member whose expansion succeeded, whose name
// no other member of the extraction shares (ASCII letters compared without
// case, the name all ASCII) and under which nothing stands yet, has its file
// made and written on the worker, exclusively. Until its turn the file is one
// the run is still writing (a signal removes it, and so does a walk that ends
// before it); at its turn it counts as written then. Anything that fails there
// leaves nothing behind, and the turn does the member as always.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "container/reader.h"
#include "ops/passes.h"
#include "platform/file.h"
#include "platform/memstream.h"

namespace moxta {

struct ExpandSlot {
  std::unique_ptr<PassJob> job;
  std::string packed;    // the temporary file of a larger member's data
  std::string expanded;  // and of what the job expands it into
  std::unique_ptr<unsigned char[]> data;  // a small member's data, in memory,
  size_t data_size = 0;                   // (room kept from member to member)
  MemorySink sink;                        // and its expansion (its room kept too)
  bool in_memory = false;
  int sequence_fd = -1;                   // where the job reads that data from
  MemberRecord member;
  int64_t record = -1;
  bool busy = false;
  std::string output;   // the member's file,
  bool may_make = false;  // which the worker may make,
  bool made = false;      // and made and wrote whole:
  FileId made_id;         // this file,
  int made_slot = -1;     // noted in the signal cleanup table
};

struct ExpandAhead {
  std::string pattern;
  std::vector<MemberRecord> records;     // the sequence's, as far as it is sound
  size_t scan = 0;                       // the next record to look at
  std::unordered_set<std::string> seen;  // files of the matching members looked at
  std::unordered_set<std::string> avoid; // every member's file: no slot takes its name
  std::unordered_set<std::string> shared; // folded names of files two matching members write
  OpenFile in;                           // the sequence, for copying data ahead
  std::vector<ExpandSlot> slots;

  ExpandAhead() = default;
  ~ExpandAhead();
  ExpandAhead(const ExpandAhead&) = delete;
  ExpandAhead& operator=(const ExpandAhead&) = delete;
};

// Sets `ahead` up for an extraction of the members of `sequence` (from byte
// `start`) matching
// `pattern`. False (nothing goes ahead) while no worker is spare or the
// sequence can't be read.
bool SetUpExpandAhead(ExpandAhead* ahead, const char* sequence, int64_t start,
                      const char* pattern);

// The hooks ExtractMembers calls.
MemberAhead ExpandAheadHooks(ExpandAhead* ahead);

}  // namespace moxta
