// SPDX-License-Identifier: MIT
// SixPack's code model, shared by both directions: one adaptive tree over the 629
// symbols (256 literals, the end symbol, 372 copies), counted after every symbol,
// reshaped by sibling swaps, its counts halved when the root count is exactly 2000.
#pragma once

#include <cstdint>

namespace moxta {

constexpr int kSixPackSymbols = 629;
constexpr int kTreeRoot = 1;
constexpr int kTreeInner = kSixPackSymbols - 1;      // inner nodes 1..628
constexpr int kTreeFirstLeaf = kSixPackSymbols;      // leaf of symbol s: s + 629
constexpr int kTreeNodes = 2 * kSixPackSymbols - 1;  // 1257

// Counts are 16-bit signed and wrap on overflow: both directions must keep the
// same values bit for bit, or the trees part ways on long inputs.
// Beside the tables of the model it keeps each node's grandparent, so that a
// walk to the root goes up two levels per dependent load, and each node's
// sibling and side, so that the walk never waits for a parent's children.
struct SixPackTree {
  int16_t child[kTreeInner + 1][2];  // [i][0] left, [i][1] right child of inner node i
  int16_t parent[kTreeNodes + 1];
  int16_t count[kTreeNodes + 1];
  int16_t grand[kTreeNodes + 1];  // parent of the parent; 0 above the root's children
  int16_t sib[kTreeNodes + 1];    // the parent's other child; 0 for the root
  uint8_t side[kTreeNodes + 1];   // 1 when the node is its parent's right child
};

// Room for the path of one symbol, filled from the end: node[pos] is the root,
// node[kTreeNodes] the leaf, sib[k] the other child of node[k - 1], and side[k]
// the code bit that leads to node[k], noted only 32 and more levels above the leaf.
constexpr int kShortCode = 32;
struct SixPackPath {
  int16_t node[kTreeNodes + 1];
  int16_t sib[kTreeNodes + 1];
  uint8_t side[kTreeNodes + 1];
};

// Where the first kDecodeBits bits of a code lead from the root: entry[bits] is
// the node reached (a leaf, or the inner node at that depth) | the bits taken << 11.
// With kPartEntry set it tells only how far the walk is known: an inner node
// above that depth | its depth << 11. An entry whose codes change is cut back to
// the node that now stands where they part, and walked on from there when next
// used; at the start every entry is the root's.
constexpr int kDecodeBits = 8;
struct SixPackDecodeTable {
  uint16_t entry[1 << kDecodeBits];
};
constexpr int kDecodeNodeBits = 11;
constexpr uint16_t kPartEntry = 0x8000;

// The starting shape: the children of inner node i are 2i and 2i + 1, every count
// from node 2 on is 1 (inner nodes too), the root's count 0.
void InitSixPackTree(SixPackTree& t);

// Starts `d` for the tree `t` (no entry known yet).
void BuildDecodeTable(const SixPackTree& t, SixPackDecodeTable& d);

// Finds and stores the whole entry for the bits `first` by walking the tree on
// from where their entry ends; returns it.
uint16_t FindDecodeEntry(const SixPackTree& t, SixPackDecodeTable& d, unsigned first);

// Counts `symbol` and reshapes the tree. Returns the depth of its leaf before the
// update and sets *code to its code then (root side highest) when the depth is at
// most 32, or else leaves the code's bits in path.side[kTreeNodes - depth + 1 ..].
// The second form also keeps `d` in step with the shape; `prefix` holds the first
// kDecodeBits bits read for the symbol (root side highest).
int CountSixPackSymbol(SixPackTree& t, SixPackPath& path, int symbol, uint32_t* code);
void CountSixPackSymbol(SixPackTree& t, SixPackDecodeTable& d, SixPackPath& path, int symbol,
                        unsigned prefix);

}  // namespace moxta
