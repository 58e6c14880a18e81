// SPDX-License-Identifier: MIT
// The SixPack compressor's search for repeats. The stream fixes which copy is
// chosen at each position: the newest entries of the chain of the position's
// three-byte key are looked at, up to a limit, within the 21,903-byte window.
// Positions enter the chains in order and leave them oldest first, so the chain
// at any step is a function of the input alone; this module finds it without
// keeping chains at all. The input lies in a ring addressed by absolute
// positions, and every block of positions is sorted by key once: a chain is then
// a run of consecutive entries in each block, walked newest first.
#pragma once

#include <cstddef>
#include <cstdint>

#include "methods/match.h"  // CommonLength

namespace moxta {

constexpr int kSixPackWindow = 21903;
constexpr int kSixPackLookAhead = 64;  // also the longest copy
constexpr int kSixPackMaxDistance = 21839;

// Block size and key count of the index.
constexpr int kIndexBlockBits = 14;
constexpr int64_t kIndexBlock = int64_t{1} << kIndexBlockBits;
// Input from which the parse shares its work with the worker pool: less is not
// worth a worker.
constexpr int64_t kSixPackSplitsFrom = 4 * kIndexBlock;
constexpr int kIndexKeys = 16384;
// Bytes past the end of the ring that repeat its start, so that a compare of up
// to 64 bytes (read eight at a time) never wraps.
constexpr int kRingMirror = 80;

// The input and its index. Bytes [read - capacity, read) are held; blocks
// [blocks - slots, blocks) are indexed. Sizes are powers of two.
struct SixPackIndex {
  int64_t capacity = 0;  // bytes of the ring, a multiple of kIndexBlock
  int64_t slots = 0;     // blocks of the index: capacity / kIndexBlock
  unsigned char* ring = nullptr;  // [capacity + kRingMirror]
  uint16_t* sorted = nullptr;     // [capacity]: offsets in the block, grouped by key
  uint16_t* rank = nullptr;       // [capacity]: where each position lies in `sorted`
  uint16_t* start = nullptr;      // [slots * (kIndexKeys + 1)]: each key's run in `sorted`
  int64_t read = 0;               // bytes taken in so far
  int64_t length = -1;            // the whole input's length once it is known
};

// Obtains the areas of an index holding `capacity` bytes (a power of two, at least
// four blocks, or one or two for input that is read whole into it). Returns false
// when memory is short (what was obtained is freed by FreeIndex).
bool AllocateIndex(SixPackIndex& x, int64_t capacity);
void FreeIndex(SixPackIndex& x);

// Where the next input bytes go in the ring, and how many fit before it wraps;
// after storing n of them call CommitInput. The caller keeps what is still needed
// from being overwritten.
unsigned char* InputSpace(const SixPackIndex& x, size_t* room);
void CommitInput(SixPackIndex& x, size_t n);

// The byte at absolute position p (held in the ring).
inline unsigned char InputByte(const SixPackIndex& x, int64_t p) {
  return x.ring[p & (x.capacity - 1)];
}

// Sorts block j (positions j * kIndexBlock on) by key. Needs the bytes up to
// two past the block's end, or the input's length when it ends before that.
// Blocks are independent: any thread may index any block.
void IndexBlock(SixPackIndex& x, int64_t j);

// The search limits and options of one compress pass.
struct SearchRules {
  bool near_copy;            // only distances up to 15; the walk stops at the first farther one
  int three_byte_distance;   // largest distance of a three-byte copy
};

// The longest qualifying copy for position q at the step of position `step`
// (q is `step` or `step` + 1) among the newest `limit` entries of its chain, as
// the stream's rules decide it; sets *distance when it finds one. Needs the
// blocks up to the one holding q (or the last position with a whole key), and the
// input up to step + 64 or the end.
int FindCopy(const SixPackIndex& x, int64_t step, int64_t q, int limit, const SearchRules& rules,
             int* distance);

}  // namespace moxta
