// SPDX-License-Identifier: MIT
#include "methods/lzhuf_code.h"

#include <gtest/gtest.h>

#include <random>

namespace moxta {
namespace lzhuf {
namespace {

// Where the bits `first` lead from the root, walked plainly: the slot reached
// after at most kCodeTableBits bits | the bits taken << kEntrySlotBits.
unsigned Walk(const CodeTree& t, unsigned first) {
  unsigned slot = kCodeRoot;
  unsigned depth = 0;
  while (depth < kCodeTableBits && t.child[slot] < kCodeSlots) {
    slot = t.child[slot] + ((first >> (kCodeTableBits - 1 - depth)) & 1);
    ++depth;
  }
  return slot | depth << kEntrySlotBits;
}

// Length of symbol c's code: the levels from the root down to its leaf.
int Depth(const CodeTree& t, unsigned c) {
  int depth = 0;
  for (unsigned s = t.parent[c + kCodeSlots]; s != kCodeRoot; s = t.parent[s]) ++depth;
  return depth;
}

// Depth and code bits of every slot from the root down, as `place` keeps them.
void Places(const CodeTree& t, unsigned slot, unsigned depth, unsigned bits, uint16_t* out) {
  if (depth > kCodeTableBits) return;
  out[slot] = static_cast<uint16_t>(depth << 8 | bits);
  const unsigned v = t.child[slot];
  if (v >= kCodeSlots) return;
  const unsigned next = depth < kCodeTableBits ? (1u << (kCodeTableBits - 1)) >> depth : 0;
  Places(t, v, depth + 1, bits, out);
  Places(t, v + 1, depth + 1, bits | next, out);
}

// The expander's counting keeps its table of first bits right through reshapes
// near the root, swaps deep down and rebuilds: every entry it hands out, and
// every place it keeps, is what a plain walk of the tree gives, and its tree is
// the compressor's.
TEST(LzhufCode, TableOfFirstBitsFollowsTheTree) {
  static CodeTree decoded, counted;
  std::mt19937 random(7);
  for (int phase = 0; phase < 3; ++phase) {
    StartCodeTree(decoded);
    StartCodeTree(counted);
    for (int step = 0; step < 60000; ++step) {
      // Phases: a few symbols that climb to the root and then give way to
      // others (shapes change near the root), many symbols alike (deep swaps),
      // and a skew that moves slowly (a mix of both).
      unsigned c;
      if (phase == 0) {
        c = (step / 2000 * 37 + random() % 4) % kCodeSymbols;
      } else if (phase == 1) {
        c = random() % kCodeSymbols;
      } else {
        c = (random() % 64 + step / 500) % kCodeSymbols;
      }
      CountDecoded(decoded, c, Depth(decoded, c));
      CountSymbol(counted, c, Depth(counted, c));
      if (step % 97 != 0) {
        unsigned first = random() % (1u << kCodeTableBits);
        ASSERT_EQ(CodeEntry(decoded, first), Walk(decoded, first)) << phase << " " << step;
        continue;
      }
      for (unsigned first = 0; first < (1u << kCodeTableBits); ++first) {
        ASSERT_EQ(CodeEntry(decoded, first), Walk(decoded, first)) << phase << " " << step;
      }
      uint16_t want[kCodeSlots];
      for (uint16_t& w : want) w = kDeepSlot;
      Places(decoded, kCodeRoot, 0, 0, want);
      for (int s = 0; s < kCodeSlots; ++s) ASSERT_EQ(decoded.place[s], want[s]) << s;
      for (int s = 0; s < kCodeSlots; ++s) {
        ASSERT_EQ(decoded.child[s], counted.child[s]) << s;
        ASSERT_EQ(decoded.count[s], counted.count[s]) << s;
      }
    }
  }
}

}  // namespace
}  // namespace lzhuf
}  // namespace moxta
