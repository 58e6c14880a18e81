// The match-length comparer of the LZ codecs: how many bytes two strings share
// from their start, compared a word at a time. The first differing byte of a
// word is found from its low end on little-endian hosts and from its high end
// on big-endian ones, so the count is the same everywhere.
#pragma once

#include <string.h>

#include <cstdint>

namespace moxta {

// Index (0..7) of the first byte in memory order where the two words whose
// exclusive or is `diff` (non-zero) differ.
inline int FirstDifferentByte(uint64_t diff) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return __builtin_clzll(diff) >> 3;
#else
  return __builtin_ctzll(diff) >> 3;
#endif
}

// Number of equal bytes at the start of `a` and `b`, at most `limit`; reads
// no byte at or past a + limit or b + limit.
inline int CommonLength(const unsigned char* a, const unsigned char* b, int limit) {
  int len = 0;
  for (; len + 8 <= limit; len += 8) {
    uint64_t x, y;
    memcpy(&x, a + len, 8);
    memcpy(&y, b + len, 8);
    if (x != y) return len + FirstDifferentByte(x ^ y);
  }
  while (len < limit && a[len] == b[len]) ++len;
  return len;
}

}  // namespace moxta
