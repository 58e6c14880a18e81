// SixPack's code model, shared by both directions: one adaptive tree over the 629
// symbols (256 literals, the end symbol, 372 copies), counted after every symbol,
// reshaped by sibling swaps, its counts halved when the root count is exactly 2000.
#pragma once

#include <cstdint>

constexpr int kSixPackSymbols = 629;
constexpr int kTreeRoot = 1;
constexpr int kTreeInner = kSixPackSymbols - 1;      // inner nodes 1..628
constexpr int kTreeFirstLeaf = kSixPackSymbols;      // leaf of symbol s: s + 629
constexpr int kTreeNodes = 2 * kSixPackSymbols - 1;  // 1257

// Counts are 16-bit signed and wrap on overflow: both directions must keep the
// same values bit for bit, or the trees part ways on long inputs.
struct SixPackTree {
  int16_t child[kTreeInner + 1][2];  // [i][0] left, [i][1] right child of inner node i
  int16_t parent[kTreeNodes + 1];
  int16_t count[kTreeNodes + 1];
};
static_assert(sizeof(SixPackTree) == 7548, "code tree work area");

// The path of one symbol: node[0] is the root, node[depth] the leaf, and sib[k]
// the other child of node[k - 1]. Both directions note it while they send or read
// the code, so that the update needs no walk of its own.
struct SixPackPath {
  int16_t node[kTreeNodes + 1];
  int16_t sib[kTreeNodes + 1];
};

// For each inner node, where the next two code bits lead: next[i][b] for the bits
// b = 2 x first + second is (node << 1) | 1 when both bits are taken, or
// (leaf << 1) when the first bit already reaches a leaf.
struct SixPackDecodeTable {
  int16_t next[kTreeInner + 1][4];
};

// The starting shape: the children of inner node i are 2i and 2i + 1, every count
// from node 2 on is 1 (inner nodes too), the root's count 0.
void InitSixPackTree(SixPackTree& t);

// Fills every entry of `d` from the shape of `t`.
void BuildDecodeTable(const SixPackTree& t, SixPackDecodeTable& d);

// Counts the symbol whose path is node[0] (the root) .. node[depth] (its leaf),
// sib[k] being the other child of node[k - 1], and reshapes the tree. The sib
// entries are used up. The second form also keeps `d` in step with the shape.
void UpdateSixPackTree(SixPackTree& t, int16_t* node, int16_t* sib, int depth);
void UpdateSixPackTree(SixPackTree& t, SixPackDecodeTable& d, int16_t* node, int16_t* sib,
                       int depth);
