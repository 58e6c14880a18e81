// SPDX-License-Identifier: MIT
// The chain of key k at the step of position n holds the positions p with key k
// and lo < p <= n - 3: position p enters when the step reaches p + 3, and leaves
// when the byte 21,903 positions later is read, lo being the fill position (where
// the next byte goes, 64 ahead of n until the input ends) less the window size.
// A block of 16,384 positions sorted by key (ascending positions within a key)
// holds each chain's share as one run: the walk reads the run from the position
// it starts at downwards, then the key's run in each older block. Nothing is
// added or removed per position; the index of a block is built once from its
// bytes.
#include "methods/sixpack_match.h"

#include <stdlib.h>
#include <string.h>

#include <climits>

namespace moxta {

namespace {

constexpr int kKeyMask = kIndexKeys - 1;
constexpr int kNearCopyMaxDistance = 15;
constexpr int kMinLongCopy = 4;  // a copy of 3 bytes has the shorter distance limit

inline int KeyOf(unsigned a, unsigned b, unsigned c) { return (a ^ (b << 4) ^ (c << 8)) & kKeyMask; }

// Byte x of the window as the ring coder would see it once the input (of
// `length` bytes) has ended: past the end lie the bytes one window size back, or
// the zeros the window starts with.
inline unsigned StaleByte(const SixPackIndex& x, int64_t p) {
  if (p < x.length) return InputByte(x, p);
  return p >= kSixPackWindow ? InputByte(x, p - kSixPackWindow) : 0;
}


// One walk: its target, limits and the best copy so far.
struct Walk {
  const unsigned char* np;  // the bytes from q on
  int64_t q;
  int64_t lo;        // entries at or before it have left the chain
  int max_len;
  int remaining;     // entries still to be looked at
  bool near_copy;
  int three_byte_distance;
  int best = 0;
  int distance = 0;
};

// Looks at the entries sorted[top], sorted[top - 1], .., sorted[bottom] of the
// block at `base` (whose bytes start at wb). Returns true when the walk is over.
// kCheckLo: the block reaches back to lo, so entries may have left the chain.
template <bool kCheckLo>
inline bool ScanRun(Walk& k, const uint16_t* sorted, int top, int bottom, int64_t base,
                    const unsigned char* wb) {
  unsigned char want = k.np[k.best];
  for (int i = top; i >= bottom; --i) {
    const int off = sorted[i];
    if (kCheckLo && base + off <= k.lo) return true;
    if (--k.remaining < 0) return true;
    if (wb[off + k.best] != want) continue;
    const int gap = static_cast<int>(k.q - (base + off));
    const int len = CommonLength(k.np, wb + off, gap < k.max_len ? gap : k.max_len);
    const int distance = gap - len;
    if (k.near_copy && distance > kNearCopyMaxDistance) return true;
    if (len > k.best && distance <= kSixPackMaxDistance &&
        (len >= kMinLongCopy || distance <= k.three_byte_distance)) {
      k.best = len;
      k.distance = distance;
      if (len == k.max_len) return true;  // nothing later can be longer
      want = k.np[len];
    }
  }
  return false;
}

}  // namespace

bool AllocateIndex(SixPackIndex& x, int64_t capacity) {
  x.capacity = capacity;
  x.slots = capacity / kIndexBlock;
  x.ring = static_cast<unsigned char*>(malloc(static_cast<size_t>(capacity) + kRingMirror));
  x.sorted = static_cast<uint16_t*>(malloc(static_cast<size_t>(capacity) * sizeof(uint16_t)));
  x.rank = static_cast<uint16_t*>(malloc(static_cast<size_t>(capacity) * sizeof(uint16_t)));
  x.start = static_cast<uint16_t*>(
      malloc(static_cast<size_t>(x.slots) * (kIndexKeys + 1) * sizeof(uint16_t)));
  x.read = 0;
  x.length = -1;
  if (!x.ring || !x.sorted || !x.rank || !x.start) return false;
  memset(x.ring, 0, static_cast<size_t>(capacity) + kRingMirror);
  return true;
}

void FreeIndex(SixPackIndex& x) {
  free(x.ring);
  free(x.sorted);
  free(x.rank);
  free(x.start);
  x.ring = nullptr;
  x.sorted = x.rank = x.start = nullptr;
}

unsigned char* InputSpace(const SixPackIndex& x, size_t* room) {
  int64_t at = x.read & (x.capacity - 1);
  *room = static_cast<size_t>(x.capacity - at);
  return x.ring + at;
}

void CommitInput(SixPackIndex& x, size_t n) {
  int64_t at = x.read & (x.capacity - 1);
  if (at < kRingMirror) {
    size_t upto = static_cast<size_t>(kRingMirror - at) < n ? static_cast<size_t>(kRingMirror - at) : n;
    memcpy(x.ring + x.capacity + at, x.ring + at, upto);
  }
  x.read += static_cast<int64_t>(n);
}

void IndexBlock(SixPackIndex& x, int64_t j) {
  const int64_t base = j << kIndexBlockBits;
  const int64_t slot = j & (x.slots - 1);
  // Positions with a whole key: p + 2 before the end of the input.
  int64_t n = kIndexBlock;
  if (x.length >= 0 && x.length - 2 - base < n) n = x.length - 2 - base < 0 ? 0 : x.length - 2 - base;
  const unsigned char* w = x.ring + (base & (x.capacity - 1));
  uint16_t* start = x.start + slot * (kIndexKeys + 1);
  uint16_t* sorted = x.sorted + slot * kIndexBlock;
  uint16_t* rank = x.rank + (base & (x.capacity - 1));
  // Counting sort: rank[] holds the keys until it gets the ranks, start[k] the
  // count of key k, then the end of its run, then (counted down while the
  // positions are placed from the last) its start.
  memset(start, 0, (kIndexKeys + 1) * sizeof(uint16_t));
  for (int64_t i = 0; i < n; ++i) {
    const int key = KeyOf(w[i], w[i + 1], w[i + 2]);
    rank[i] = static_cast<uint16_t>(key);
    ++start[key];
  }
  for (int k = 1; k < kIndexKeys; ++k) start[k] = static_cast<uint16_t>(start[k] + start[k - 1]);
  start[kIndexKeys] = static_cast<uint16_t>(n);
  for (int64_t i = n - 1; i >= 0; --i) {
    const uint16_t g = --start[rank[i]];
    sorted[g] = static_cast<uint16_t>(i);
    rank[i] = g;
  }
}

int FindCopy(const SixPackIndex& x, int64_t step, int64_t q, int limit, const SearchRules& rules,
             int* distance) {
  const int64_t length = x.length >= 0 ? x.length : INT64_MAX;
  const int64_t fill = length < step + kSixPackLookAhead ? length : step + kSixPackLookAhead;
  const int64_t room = fill - q;
  if (room <= 0) return 0;  // no candidate can count a single byte
  const int64_t mask = x.capacity - 1;
  const int64_t newest = step - 3;  // the last position that has entered the chains

  int64_t j;
  int key, top;
  if (q + 2 < length) {
    // q has a whole key: its chain is its own run below it.
    key = KeyOf(InputByte(x, q), InputByte(x, q + 1), InputByte(x, q + 2));
    j = q >> kIndexBlockBits;
    top = x.rank[q & mask] - 1;
  } else {
    key = KeyOf(StaleByte(x, q), StaleByte(x, q + 1), StaleByte(x, q + 2));
    j = newest >> kIndexBlockBits;
    top = x.start[(j & (x.slots - 1)) * (kIndexKeys + 1) + key + 1] - 1;
  }

  Walk k;
  k.np = x.ring + (q & mask);
  k.q = q;
  k.lo = fill - kSixPackWindow;
  k.max_len = room < kSixPackLookAhead ? static_cast<int>(room) : kSixPackLookAhead;
  k.remaining = limit;
  k.near_copy = rules.near_copy;
  k.three_byte_distance = rules.three_byte_distance;
  for (;;) {
    const int64_t slot = j & (x.slots - 1);
    const uint16_t* sorted = x.sorted + slot * kIndexBlock;
    const int bottom = x.start[slot * (kIndexKeys + 1) + key];
    const int64_t base = j << kIndexBlockBits;
    while (top >= bottom && base + sorted[top] > newest) --top;
    const unsigned char* wb = x.ring + (base & mask);
    const bool over = base <= k.lo ? ScanRun<true>(k, sorted, top, bottom, base, wb)
                                   : ScanRun<false>(k, sorted, top, bottom, base, wb);
    if (over || base <= k.lo + 1 || j == 0) break;
    --j;
    top = x.start[(j & (x.slots - 1)) * (kIndexKeys + 1) + key + 1] - 1;
  }
  if (k.best > 0) *distance = k.distance;
  return k.best;
}

}  // namespace moxta
