// SPDX-License-Identifier: MIT
// Word-at-a-time helpers that the LZ codecs share: loading eight bytes in the
// streams' order, finding the first byte where two words differ, and the
// common length of two strings. None of them depends on the host's byte order.
#pragma once

#include <string.h>

#include <cstdint>

namespace moxta {

// The eight bytes at `p` as one number whose order is theirs: the first byte
// most significant.
inline uint64_t LoadOrdered64(const unsigned char* p) {
  uint64_t v;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  memcpy(&v, p, 8);
  v = __builtin_bswap64(v);
#elif defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  memcpy(&v, p, 8);
#else
  v = 0;
  for (int k = 0; k < 8; ++k) v = (v << 8) | p[k];
#endif
  return v;
}

// Index (0..7) in memory order of the first byte where two words loaded with
// memcpy differ; `diff` is their exclusive or (not zero).
inline int FirstDifferentByte(uint64_t diff) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return __builtin_clzll(diff) >> 3;
#else
  return __builtin_ctzll(diff) >> 3;
#endif
}

// Length of the common run of a[0..] and b[0..], at most `limit` bytes,
// compared a word at a time; reads up to eight bytes past the limit.
inline int CommonLength(const unsigned char* a, const unsigned char* b, int limit) {
  for (int len = 0; len < limit; len += 8) {
    uint64_t x, y;
    memcpy(&x, a + len, 8);
    memcpy(&y, b + len, 8);
    if (x != y) {
      len += FirstDifferentByte(x ^ y);
      return len < limit ? len : limit;
    }
  }
  return limit;
}

}  // namespace moxta
