// SPDX-License-Identifier: MIT
#include "methods/lzhuf_code.h"

#include <string.h>

namespace moxta {
namespace lzhuf {

namespace {

constexpr unsigned kRebuildCount = 0x8000;
constexpr uint16_t kSentinelCount = 0xFFFF;
constexpr unsigned kTopBit = 1u << (kCodeTableBits - 1);  // code bit of depth 1

inline bool IsLeaf(unsigned content) { return content >= kCodeSlots; }

// Marks slot y and everything below it as deeper than the table; what is
// marked already has nothing else below it.
void MarkDeep(CodeTree& t, unsigned y) {
  if (t.place[y] == kDeepSlot) return;
  t.place[y] = kDeepSlot;
  const unsigned v = t.child[y];
  if (IsLeaf(v)) return;
  MarkDeep(t, v);
  MarkDeep(t, v + 1);
}

void Place(CodeTree& t, unsigned y, int depth, unsigned bits);

// Places the slots below slot y, which lies `depth` levels deep (at least
// kCodeTableBits for one below the table) with the code bits `bits`.
void PlaceBelow(CodeTree& t, unsigned y, int depth, unsigned bits) {
  const unsigned v = t.child[y];
  if (IsLeaf(v)) return;
  const unsigned next = depth < kCodeTableBits ? kTopBit >> depth : 0;
  Place(t, v, depth + 1, bits);
  Place(t, v + 1, depth + 1, bits | next);
}

// Notes that slot y lies `depth` levels deep with the code bits `bits`, and
// places what hangs below it.
void Place(CodeTree& t, unsigned y, int depth, unsigned bits) {
  if (depth > kCodeTableBits) {
    MarkDeep(t, y);
    return;
  }
  t.place[y] = static_cast<uint16_t>(depth << 8 | bits);
  PlaceBelow(t, y, depth, bits);
}

// After slot x took new content: forgets the entries whose walk goes through x
// and places the slots now below it.
void Replace(CodeTree& t, unsigned x) {
  const unsigned at = t.place[x];
  if (at == kDeepSlot) {
    PlaceBelow(t, x, kCodeTableBits, 0);  // all of it below the table too
    return;
  }
  const int depth = static_cast<int>(at >> 8);
  const unsigned bits = at & 0xFF;
  if (depth < kCodeTableBits) {
    memset(t.entry + bits, 0, sizeof t.entry[0] << (kCodeTableBits - depth));
  }
  PlaceBelow(t, x, depth, bits);
}

void ResetTable(CodeTree& t) {
  memset(t.entry, 0, sizeof t.entry);
  for (int i = 0; i < kCodeSlots; ++i) t.place[i] = kDeepSlot;
  Place(t, kCodeRoot, 0, 0);
}

// Halves every leaf's count and builds the tree again from them: the leaves in
// their order, and each pair of slots from the bottom up joined under a new
// slot placed after every slot counted as much or less. Leaves and joined
// slots each come in order of count, so the slots are merged from the two
// rows rather than shifted into place one at a time.
void RebuildTree(CodeTree& t) {
  uint16_t leaf_count[kCodeSymbols];
  uint16_t leaf[kCodeSymbols];
  int leaves = 0;
  for (int i = 0; i < kCodeSlots; ++i) {
    if (IsLeaf(t.child[i])) {
      leaf_count[leaves] = static_cast<uint16_t>((t.count[i] + 1) / 2);
      leaf[leaves] = t.child[i];
      ++leaves;
    }
  }
  uint16_t joined_count[kCodeSymbols - 1];
  int made = 0;   // joined slots made: the next joins slots 2 * made and 2 * made + 1
  int taken = 0;  // of them placed
  int next_leaf = 0;
  for (int m = 0; m < kCodeSlots; ++m) {
    while (made < kCodeSymbols - 1 && 2 * made + 1 < m) {
      joined_count[made] = static_cast<uint16_t>(t.count[2 * made] + t.count[2 * made + 1]);
      ++made;
    }
    // A leaf goes before a joined slot of the same count; a joined slot not
    // made yet counts more than every slot still to be placed.
    if (next_leaf < kCodeSymbols &&
        (taken == made || leaf_count[next_leaf] <= joined_count[taken])) {
      t.count[m] = leaf_count[next_leaf];
      t.child[m] = leaf[next_leaf];
      ++next_leaf;
    } else {
      t.count[m] = joined_count[taken];
      t.child[m] = static_cast<uint16_t>(2 * taken);
      ++taken;
    }
  }
  for (int i = 0; i < kCodeSlots; ++i) {
    unsigned k = t.child[i];
    t.parent[k] = static_cast<uint16_t>(i);
    if (!IsLeaf(k)) t.parent[k + 1] = static_cast<uint16_t>(i);
  }
}

// Moves slot s, whose count k now outgrows its neighbour's, past the run of
// smaller counts above it; returns the slot it moved to. Slots trade content,
// not places: only what lies below the two slots moves (for kTable, the places
// and entries there).
template <bool kTable>
inline unsigned MoveUp(CodeTree& t, unsigned s, unsigned k) {
  unsigned l = s + 1;
  while (k > t.count[l + 1]) ++l;  // the sentinel ends the scan
  t.count[s] = t.count[l];
  t.count[l] = static_cast<uint16_t>(k);
  unsigned i = t.child[s];
  t.parent[i] = static_cast<uint16_t>(l);
  if (!IsLeaf(i)) t.parent[i + 1] = static_cast<uint16_t>(l);
  unsigned j = t.child[l];
  t.parent[j] = static_cast<uint16_t>(s);
  if (!IsLeaf(j)) t.parent[j + 1] = static_cast<uint16_t>(s);
  t.child[l] = static_cast<uint16_t>(i);
  t.child[s] = static_cast<uint16_t>(j);
  // Two leaves that trade places leave every entry right (an entry names the
  // slot, whose content is read at each use), and so do two slots below the
  // table.
  if (kTable && (t.place[s] & t.place[l]) != kDeepSlot && !(IsLeaf(i) && IsLeaf(j))) {
    Replace(t, s);
    Replace(t, l);
  }
  return l;
}

// Counts slot s and every slot above it, moving a slot past the run of smaller
// counts above it whenever its count outgrows its neighbour's.
template <bool kTable>
inline void CountUpFrom(CodeTree& t, unsigned s) {
  do {
    unsigned k = ++t.count[s];
    if (k > t.count[s + 1]) s = MoveUp<kTable>(t, s, k);
    s = t.parent[s];
  } while (s != 0);
}

// Counts symbol c, whose code is `depth` bits long, and reshapes the tree.
template <bool kTable>
inline void Count(CodeTree& t, unsigned c, int depth) {
  if (t.count[kCodeRoot] == kRebuildCount) {
    RebuildTree(t);
    if (kTable) ResetTable(t);
    CountUpFrom<kTable>(t, t.parent[c + kCodeSlots]);  // the code has changed
    return;
  }
  // So many slots lie under the root on the way up, unless one of them moves:
  // a walk of known length, where waiting for each link to tell the root was
  // a missed branch at the end of every symbol.
  unsigned s = t.parent[c + kCodeSlots];
  for (int i = depth; i > 0; --i) {
    unsigned k = ++t.count[s];
    if (k > t.count[s + 1]) {
      CountUpFrom<kTable>(t, t.parent[MoveUp<kTable>(t, s, k)]);
      return;
    }
    s = t.parent[s];
  }
  ++t.count[kCodeRoot];  // the root has no neighbour to pass
}

}  // namespace

void StartCodeTree(CodeTree& t) {
  for (int i = 0; i < kCodeSymbols; ++i) {
    t.count[i] = 1;
    t.child[i] = static_cast<uint16_t>(i + kCodeSlots);
    t.parent[i + kCodeSlots] = static_cast<uint16_t>(i);
  }
  for (int i = 0, j = kCodeSymbols; j <= kCodeRoot; i += 2, ++j) {
    t.count[j] = static_cast<uint16_t>(t.count[i] + t.count[i + 1]);
    t.child[j] = static_cast<uint16_t>(i);
    t.parent[i] = t.parent[i + 1] = static_cast<uint16_t>(j);
  }
  t.count[kCodeSlots] = kSentinelCount;
  t.parent[kCodeRoot] = 0;
  ResetTable(t);
}

void CountSymbol(CodeTree& t, unsigned c, int depth) { Count<false>(t, c, depth); }

void CountDecoded(CodeTree& t, unsigned c, int depth) { Count<true>(t, c, depth); }

unsigned FindCodeEntry(CodeTree& t, unsigned first) {
  unsigned slot = kCodeRoot;
  int depth = 0;
  while (depth < kCodeTableBits && !IsLeaf(t.child[slot])) {
    slot = t.child[slot] + ((first >> (kCodeTableBits - 1 - depth)) & 1);
    ++depth;
  }
  // A leaf above the table's depth owns every entry that starts with its code.
  const int free_bits = kCodeTableBits - depth;
  const uint16_t e = static_cast<uint16_t>(slot | depth << kEntrySlotBits);
  uint16_t* to = t.entry + ((first >> free_bits) << free_bits);
  for (int i = 0; i < (1 << free_bits); ++i) to[i] = e;
  return e;
}

}  // namespace lzhuf
}  // namespace moxta
