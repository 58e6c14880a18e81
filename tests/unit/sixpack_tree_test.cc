// SPDX-License-Identifier: MIT
#include "methods/sixpack_tree.h"

#include <gtest/gtest.h>

#include <string.h>

#include <random>

namespace moxta {
namespace {

// The expander's counting keeps its table of first bits right through the
// reshapes: every whole entry is what a walk of the tree gives, every cut one
// leads where it says, and its tree stays the compressor's. Phases: a few
// symbols that climb to the root and give way to others (swaps near the root),
// many alike (swaps deep down and halvings), and a skew that moves slowly.
TEST(SixPackTree, TableOfFirstBitsFollowsTheTree) {
  static SixPackTree decoded, counted, walked;
  static SixPackPath path;
  static SixPackDecodeTable table, fresh;
  std::mt19937 random(11);
  for (int phase = 0; phase < 3; ++phase) {
    InitSixPackTree(decoded);
    InitSixPackTree(counted);
    BuildDecodeTable(decoded, table);
    for (int step = 0; step < 40000; ++step) {
      int symbol;
      if (phase == 0) {
        symbol = static_cast<int>((step / 1500 * 41 + random() % 4) % kSixPackSymbols);
      } else if (phase == 1) {
        symbol = static_cast<int>(random() % kSixPackSymbols);
      } else {
        symbol = static_cast<int>((random() % 48 + step / 400) % kSixPackSymbols);
      }
      // The first bits of the symbol's code as the expander reads them: the
      // code, then whatever follows it in the stream.
      uint32_t code;
      const int depth = CountSixPackSymbol(counted, path, symbol, &code);
      unsigned prefix = 0;
      if (depth > kShortCode) {
        for (int k = 0; k < kDecodeBits; ++k) {
          prefix = prefix << 1 | path.side[kTreeNodes - depth + 1 + k];
        }
      } else if (depth >= kDecodeBits) {
        prefix = code >> (depth - kDecodeBits);
      } else {
        prefix = (code << (kDecodeBits - depth)) | (random() % (1u << (kDecodeBits - depth)));
      }
      // Looked up as the expander does, and a few more entries besides, so
      // that the table holds many when the tree changes.
      if (table.entry[prefix] & kPartEntry) FindDecodeEntry(decoded, table, prefix);
      const unsigned other = random() % (1u << kDecodeBits);
      if (table.entry[other] & kPartEntry) FindDecodeEntry(decoded, table, other);
      CountSixPackSymbol(decoded, table, path, symbol, prefix);
      ASSERT_EQ(memcmp(decoded.child, counted.child, sizeof decoded.child), 0) << step;
      if (step % 53 != 0) continue;
      walked = decoded;
      BuildDecodeTable(walked, fresh);
      for (unsigned first = 0; first < (1u << kDecodeBits); ++first) {
        const unsigned e = table.entry[first];
        if (e & kPartEntry) {
          // Only how far the walk is known: those bits lead to that inner node.
          const int node = static_cast<int>(e & ((1u << kDecodeNodeBits) - 1));
          const int depth = static_cast<int>((e & ~kPartEntry) >> kDecodeNodeBits);
          int at = kTreeRoot;
          for (int k = 0; k < depth; ++k) {
            at = walked.child[at][(first >> (kDecodeBits - 1 - k)) & 1];
          }
          ASSERT_EQ(at, node) << phase << " " << step << " " << first;
          ASSERT_LE(node, kTreeInner);
          continue;
        }
        ASSERT_EQ(e, FindDecodeEntry(walked, fresh, first)) << phase << " " << step << " " << first;
      }
    }
  }
}

}  // namespace
}  // namespace moxta
