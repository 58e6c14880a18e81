// SPDX-License-Identifier: MIT
#include "methods/sixpack_match.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace moxta;

namespace {

int PlainCommonLength(const unsigned char* a, const unsigned char* b, int limit) {
  int len = 0;
  while (len < limit && a[len] == b[len]) ++len;
  return len;
}

TEST(SixPackMatch, WordCompareAgreesAtEveryAlignmentAndLength) {
  // Two copies of the same bytes at every pair of alignments, differing first at
  // every offset (or nowhere), compared with every limit: the word compare must
  // find the first difference in memory order whatever the byte order.
  std::vector<unsigned char> a(64 + 8 + 80), b(64 + 8 + 80);
  for (int shift_a = 0; shift_a < 8; ++shift_a) {
    for (int shift_b = 0; shift_b < 8; ++shift_b) {
      for (int differ = 0; differ <= 65; ++differ) {
        for (size_t i = 0; i < a.size(); ++i) a[i] = b[i] = static_cast<unsigned char>(i * 37 + 11);
        unsigned char* pa = a.data() + shift_a;
        unsigned char* pb = b.data() + shift_b;
        for (int i = 0; i < 72; ++i) pb[i] = pa[i];
        if (differ < 72) pb[differ] ^= static_cast<unsigned char>(1 << (differ % 8));
        for (int limit = 0; limit <= 64; ++limit) {
          ASSERT_EQ(CommonLength(pa, pb, limit), PlainCommonLength(pa, pb, limit))
              << shift_a << " " << shift_b << " " << differ << " " << limit;
        }
      }
    }
  }
}

TEST(SixPackMatch, IndexRunsHoldEachKeyInOrder) {
  // A block's sorted offsets group the positions by key, ascending within a key,
  // and rank finds each position again.
  SixPackIndex x;
  ASSERT_TRUE(AllocateIndex(x, 4 * kIndexBlock));
  size_t room;
  unsigned char* at = InputSpace(x, &room);
  const int64_t n = kIndexBlock + 100;
  uint32_t s = 1;
  for (int64_t i = 0; i < n; ++i) {
    s = s * 1103515245u + 12345u;
    at[i] = static_cast<unsigned char>(i % 1000 < 500 ? (s >> 16) % 4 : s >> 16);
  }
  CommitInput(x, static_cast<size_t>(n));
  x.length = n;
  IndexBlock(x, 0);
  IndexBlock(x, 1);
  for (int64_t j = 0; j < 2; ++j) {
    const uint16_t* start = x.start + j * (kIndexKeys + 1);
    const uint16_t* sorted = x.sorted + j * kIndexBlock;
    const int64_t base = j * kIndexBlock;
    const int64_t whole = (j == 0 ? kIndexBlock : n - 2 - base);  // positions with a whole key
    ASSERT_EQ(start[kIndexKeys], whole);
    for (int k = 0; k < kIndexKeys; ++k) {
      for (int g = start[k]; g < start[k + 1]; ++g) {
        const int64_t p = base + sorted[g];
        const int key = (at[p] ^ (at[p + 1] << 4) ^ (at[p + 2] << 8)) & (kIndexKeys - 1);
        ASSERT_EQ(key, k);
        if (g > start[k]) {
          ASSERT_LT(sorted[g - 1], sorted[g]);
        }
        ASSERT_EQ(x.rank[p], g);
      }
    }
  }
  FreeIndex(x);
}

}  // namespace
