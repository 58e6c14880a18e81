#include "methods/sixpack_tree.h"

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

inline void RebuildEntry(const SixPackTree& t, SixPackDecodeTable& d, int i) {
  for (int first = 0; first < 2; ++first) {
    int m = t.child[i][first];
    if (m > kTreeInner) {
      d.next[i][2 * first] = d.next[i][2 * first + 1] = static_cast<int16_t>(m << 1);
    } else {
      d.next[i][2 * first] = static_cast<int16_t>((t.child[m][0] << 1) | 1);
      d.next[i][2 * first + 1] = static_cast<int16_t>((t.child[m][1] << 1) | 1);
    }
  }
}

// Walking up, a node that now outweighs its parent's sibling changes places with
// it. Swaps only happen below the level being looked at, so node[k - 1] and what
// lies above stay the path to the root.
template <bool kTable>
inline void Update(SixPackTree& t, SixPackDecodeTable* d, int16_t* node, int16_t* sib,
                   int depth) {
  int16_t* count = t.count;
  int leaf = node[depth];
  count[leaf] = Wrap16(count[leaf] + 1);
  if (depth == 1) return;  // counted without propagation: the root may pass 2000
  PropagateUp(count, node, sib, depth);
  for (int k = depth; k >= 2; --k) {
    int a = node[k];
    int b = sib[k - 1];
    if (count[a] <= count[b]) continue;
    // a moves up into b's place under uua; b moves down into a's place under ua.
    int ua = node[k - 1];
    int uua = node[k - 2];
    t.child[uua][t.child[uua][1] == b] = static_cast<int16_t>(a);
    int a_side = t.child[ua][1] == a;
    t.child[ua][a_side] = static_cast<int16_t>(b);
    int c = t.child[ua][a_side ^ 1];
    t.parent[b] = static_cast<int16_t>(ua);
    t.parent[a] = static_cast<int16_t>(uua);
    sib[k - 1] = static_cast<int16_t>(a);
    count[ua] = Wrap16(count[b] + count[c]);
    if (kTable) {
      // The links of ua and uua changed: their entries and the one of uua's
      // parent (which looks two levels down) follow. The root's parent is 0,
      // whose entry is never read.
      RebuildEntry(t, *d, ua);
      RebuildEntry(t, *d, uua);
      RebuildEntry(t, *d, t.parent[uua]);
    }
    PropagateUp(count, node, sib, k - 1);
  }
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
  // Inner nodes start at 1 too rather than at the sum of their children; the
  // root gets its first value from the first propagation.
  t.count[0] = t.count[1] = 0;
  for (int i = 2; i <= kTreeNodes; ++i) t.count[i] = 1;
}

void BuildDecodeTable(const SixPackTree& t, SixPackDecodeTable& d) {
  for (int i = 0; i <= kTreeInner; ++i) RebuildEntry(t, d, i);
}

void UpdateSixPackTree(SixPackTree& t, int16_t* node, int16_t* sib, int depth) {
  Update<false>(t, nullptr, node, sib, depth);
}

void UpdateSixPackTree(SixPackTree& t, SixPackDecodeTable& d, int16_t* node, int16_t* sib,
                       int depth) {
  Update<true>(t, &d, node, sib, depth);
}
