// SPDX-License-Identifier: MIT
#include "methods/sixpack_tree.h"

#include <string.h>

namespace moxta {

namespace {

constexpr int kHalveAt = 2000;

inline int16_t Wrap16(int v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

void HalveCounts(int16_t* count) {
  for (int i = 1; i <= kTreeNodes; ++i) count[i] = static_cast<int16_t>(count[i] >> 1);
}

// Sets node[k - 1], node[k - 2], ... up to the root to the sum of their two
// children, starting from the counts of node[k] and sib[k], then halves all
// counts when the root count is exactly 2000. The running sum stays in a
// register: each level adds one sibling's count to it.
inline void PropagateUp(int16_t* count, const int16_t* node, const int16_t* sib, int k) {
  int16_t sum = count[node[k]];
  for (; k > 0; --k) {
    sum = Wrap16(sum + count[sib[k]]);
    count[node[k - 1]] = sum;
  }
  if (sum == kHalveAt) HalveCounts(count);
}

// Adds 1 to the count of `symbol`'s leaf and walks up to the root, setting each
// ancestor's count to the sum of its children on the way (not when the leaf lies
// right under the root: it is then counted without propagation, and the root
// may pass 2000); for kCode it notes the code. Returns the depth; *may_swap
// tells whether some node on the path now outweighs its parent's sibling, the
// only case besides halving in which the shape changes.
template <bool kCode>
inline int CountAndTrace(SixPackTree& t, int symbol, uint32_t* code, bool* may_swap,
                         bool* halved) {
  int16_t* count = t.count;
  int x = symbol + kTreeFirstLeaf;
  count[x] = Wrap16(count[x] + 1);
  *may_swap = false;
  *halved = false;
  if (t.parent[x] == kTreeRoot) {
    if (kCode) *code = t.side[x];
    return 1;
  }
  int16_t sum = count[x];
  int below = INT16_MIN - 1;  // count of the path's node under x; none at the leaf
  bool swap = false;
  uint32_t bits = 0;
  int depth = 0;
  // One level: x's parent p gets the sum, the node under x is weighed against
  // x's sibling.
  auto level = [&](int x, int p) {
    const int s = t.sib[x];
    if (kCode) bits |= static_cast<uint32_t>(t.side[x]) << (depth & (kShortCode - 1));
    const int16_t other = count[s];
    swap |= below > other;
    below = sum;
    sum = Wrap16(sum + other);
    count[p] = sum;
    ++depth;
  };
  for (;;) {
    const int p = t.parent[x];
    const int g = t.grand[x];
    level(x, p);
    if (p == kTreeRoot) break;
    level(p, g);
    if (g == kTreeRoot) break;
    x = g;
  }
  *may_swap = swap;
  *halved = sum == kHalveAt;
  if (*halved) HalveCounts(count);
  if (kCode) *code = bits;
  return depth;
}

// Notes the path from `leaf` (depth levels deep) to the root in `path`, with the
// code bits in path.side.
void TracePath(const SixPackTree& t, SixPackPath& path, int leaf, int depth) {
  int x = leaf;
  for (int pos = kTreeNodes; pos > kTreeNodes - depth; --pos) {
    path.node[pos] = static_cast<int16_t>(x);
    path.sib[pos] = t.sib[x];
    path.side[pos] = t.side[x];
    x = t.parent[x];
  }
  path.node[kTreeNodes - depth] = static_cast<int16_t>(x);
}

// Sets the entries whose first `depth` bits are those of `bits` to `node`, which
// those bits lead to: whole entries at a leaf or at the table's depth, entries
// that tell how far the walk is known above it.
inline void SetEntries(SixPackDecodeTable* d, unsigned bits, int depth, int node) {
  const int free_bits = kDecodeBits - depth;
  uint16_t v = static_cast<uint16_t>(node | (depth << kDecodeNodeBits));
  if (node <= kTreeInner && depth < kDecodeBits) v |= kPartEntry;
  uint16_t* e = d->entry + ((bits >> free_bits) << free_bits);
  for (int i = 0; i < (1 << free_bits); ++i) e[i] = v;
}

// Walking up from level `from` (the leaf's depth or less) to level 2, a node that
// now outweighs its parent's sibling changes places with it. Swaps only happen
// below the level being looked at, so node[k - 1] and what lies above stay the
// path to the root (and keep their codes).
template <bool kTable>
inline void Reshape(SixPackTree& t, SixPackDecodeTable* d, int16_t* node, int16_t* sib,
                    int from, unsigned prefix) {
  int16_t* count = t.count;
  for (int k = from; k >= 2; --k) {
    const int a = node[k];
    const int b = sib[k - 1];
    if (count[a] <= count[b]) continue;
    // a moves up into b's place under uua; b moves down into a's place under ua.
    const int ua = node[k - 1];
    const int uua = node[k - 2];
    const int b_side = t.side[b];
    const int a_side = t.side[a];
    t.child[uua][b_side] = static_cast<int16_t>(a);
    t.child[ua][a_side] = static_cast<int16_t>(b);
    const int c = t.child[ua][a_side ^ 1];
    t.side[a] = static_cast<uint8_t>(b_side);
    t.side[b] = static_cast<uint8_t>(a_side);
    t.sib[a] = static_cast<int16_t>(ua);
    t.sib[ua] = static_cast<int16_t>(a);
    t.sib[b] = static_cast<int16_t>(c);
    t.sib[c] = static_cast<int16_t>(b);
    t.parent[b] = static_cast<int16_t>(ua);
    t.parent[a] = static_cast<int16_t>(uua);
    t.grand[b] = static_cast<int16_t>(uua);
    t.grand[a] = t.parent[uua];
    if (a <= kTreeInner) t.grand[t.child[a][0]] = t.grand[t.child[a][1]] = static_cast<int16_t>(uua);
    if (b <= kTreeInner) t.grand[t.child[b][0]] = t.grand[t.child[b][1]] = static_cast<int16_t>(ua);
    sib[k - 1] = static_cast<int16_t>(a);
    count[ua] = Wrap16(count[b] + count[c]);
    // The codes that changed are those that went to b and to a: their
    // entries are cut back to a, now in b's place, and to b, now in a's.
    // Those that go on to c, under ua, stay, and so does an entry that ends
    // at ua.
    if (kTable && k - 2 < kDecodeBits) {
      SetEntries(d, prefix ^ (1u << (kDecodeBits - (k - 1))), k - 1, a);
      if (k <= kDecodeBits) SetEntries(d, prefix, k, b);
    }
    PropagateUp(count, node, sib, k - 1);
  }
}

template <bool kTable>
inline int Count(SixPackTree& t, SixPackDecodeTable* d, SixPackPath& path, int symbol,
                 uint32_t* code, unsigned prefix) {
  bool may_swap, halved;
  const int depth = CountAndTrace<!kTable>(t, symbol, code, &may_swap, &halved);
  const bool reshape = may_swap || halved;
  if (reshape || (!kTable && depth > kShortCode)) {
    TracePath(t, path, symbol + kTreeFirstLeaf, depth);
    const int pos = kTreeNodes - depth;
    if (reshape) Reshape<kTable>(t, d, path.node + pos, path.sib + pos, depth, prefix);
  }
  return depth;
}

}  // namespace

void InitSixPackTree(SixPackTree& t) {
  t.child[0][0] = t.child[0][1] = 0;
  for (int i = 1; i <= kTreeInner; ++i) {
    t.child[i][0] = static_cast<int16_t>(2 * i);
    t.child[i][1] = static_cast<int16_t>(2 * i + 1);
  }
  t.parent[0] = t.parent[1] = 0;
  for (int i = 2; i <= kTreeNodes; ++i) t.parent[i] = static_cast<int16_t>(i / 2);
  t.grand[0] = t.grand[1] = t.grand[2] = t.grand[3] = 0;
  for (int i = 4; i <= kTreeNodes; ++i) t.grand[i] = static_cast<int16_t>(i / 4);
  t.sib[0] = t.sib[1] = 0;
  t.side[0] = t.side[1] = 0;
  for (int i = 2; i <= kTreeNodes; ++i) {
    t.sib[i] = static_cast<int16_t>(i ^ 1);
    t.side[i] = static_cast<uint8_t>(i & 1);
  }
  // Inner nodes start at 1 too rather than at the sum of their children; the
  // root gets its first value from the first propagation.
  t.count[0] = t.count[1] = 0;
  for (int i = 2; i <= kTreeNodes; ++i) t.count[i] = 1;
}

void BuildDecodeTable(const SixPackTree& t, SixPackDecodeTable& d) {
  for (uint16_t& e : d.entry) e = kPartEntry | kTreeRoot;
  (void)t;
}

uint16_t FindDecodeEntry(const SixPackTree& t, SixPackDecodeTable& d, unsigned first) {
  const unsigned from = d.entry[first];
  int node = static_cast<int>(from & ((1u << kDecodeNodeBits) - 1));
  int depth = static_cast<int>((from & ~kPartEntry) >> kDecodeNodeBits);
  while (node <= kTreeInner && depth < kDecodeBits) {
    node = t.child[node][(first >> (kDecodeBits - 1 - depth)) & 1];
    ++depth;
  }
  // A leaf above the table's depth owns every entry that starts with its code.
  SetEntries(&d, first, depth, node);
  return d.entry[first];
}

int CountSixPackSymbol(SixPackTree& t, SixPackPath& path, int symbol, uint32_t* code) {
  return Count<false>(t, nullptr, path, symbol, code, 0);
}

void CountSixPackSymbol(SixPackTree& t, SixPackDecodeTable& d, SixPackPath& path, int symbol,
                        unsigned prefix) {
  uint32_t code;
  Count<true>(t, &d, path, symbol, &code, prefix);
}

}  // namespace moxta
