// SPDX-License-Identifier: MIT
// LZHUF's match trees kept on the worker pool. The tree of a first byte is
// touched only by the inserts of positions that begin with that byte and by
// their deletes, and reads nothing but the ring; so the 256 trees are dealt
// out to a few sets, each kept by one worker in a copy of the ring and trees
// of its own that replays every ring write in order. Each worker records what
// its inserts meet; the calling thread reads those results in position order
// and codes the parse, which is then the one the pass in order makes.
#pragma once

#include <stdio.h>

#include <cstdint>

#include "methods/lzhuf_trees.h"

namespace moxta {
namespace lzhuf {

// Input from which a compress pass keeps its trees on the workers.
constexpr int64_t kSplitFrom = int64_t{64} << 10;

// True when `src` is a regular file with at least kSplitFrom bytes from its
// current position on, and at least three threads are allowed (with a single
// set beside the coder the pass takes as long as in order, on more processor
// time).
bool SplitPays(FILE* src);

struct Split;

// Starts reading `src` (through its stream, from its current position to its
// end, as the pass in order reads it) and finding matches on the workers.
// `session` is the ring and trees of the session: the pass's start is made in
// it (positions 0..4035 set to spaces) and each worker starts from a copy.
// nullptr when memory can't be had (nothing read then).
Split* StartSplit(Trees& session, FILE* src);

struct SplitPoint {
  int match_length;         // what InsertNode met at the position (0: nothing)
  unsigned match_position;
  int look_ahead;  // bytes from the position on, at most 60; 0: the source has ended
  uint8_t byte;    // the byte at the position
  bool failed;     // the pass in order would have failed on a read error by here
};

// What the trees give at position q (0: the source's first byte). Calls come
// with growing q, and the pass in order must have inserted every position
// before q (q up to the source's length).
SplitPoint SplitAt(Split* split, uint64_t q);

// Waits for the workers, leaves in session.ring what the pass in order leaves
// there, and frees the split.
void EndSplit(Split* split, Trees& session);

}  // namespace lzhuf
}  // namespace moxta
