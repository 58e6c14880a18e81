// SPDX-License-Identifier: MIT
// LZHUF's adaptive code: a count-sorted tree of 627 slots over 314 symbols
// (slots 2m and 2m + 1 are siblings, 626 is the root), counted after every
// symbol and rebuilt with halved counts when the root count reaches 0x8000.
//
// For the expander it also keeps where the first kCodeTableBits bits of a code
// lead: a slot's content moves only when two slots trade places, and the
// slots themselves keep their place in the tree, so an entry naming the slot
// it reaches stays right until a slot above it trades its content.
#pragma once

#include <cstdint>

namespace moxta {
namespace lzhuf {

constexpr int kCodeSymbols = 314;
constexpr int kCodeSlots = 2 * kCodeSymbols - 1;  // 627
constexpr int kCodeRoot = kCodeSlots - 1;
constexpr int kCodeTableBits = 6;

struct CodeTree {
  uint16_t count[kCodeSlots + 1];  // entry 627 is a sentinel 0xFFFF
  uint16_t child[kCodeSlots];      // pair of slots below, or 627 + symbol for a leaf
  uint16_t parent[kCodeSlots + kCodeSymbols];  // 627 + symbol: slot of the symbol's leaf
  // Depth << 8 | the code bits that lead to it (root side highest, as many as
  // the table takes) of each slot no deeper than kCodeTableBits; kDeepSlot for
  // the rest.
  uint16_t place[kCodeSlots];
  // By the next kCodeTableBits bits: the slot they lead to (a leaf's, or the
  // slot at that depth) | the bits taken << 10; 0 while not known.
  uint16_t entry[1 << kCodeTableBits];
};

constexpr uint16_t kDeepSlot = 0xFFFF;
constexpr int kEntrySlotBits = 10;

// The starting shape: every symbol counted once.
void StartCodeTree(CodeTree& t);

// Counts symbol c, whose code is `depth` bits long, and reshapes the tree (the
// compressor's form: the table of first bits and the places go stale).
void CountSymbol(CodeTree& t, unsigned c, int depth);

// The same, keeping the table of first bits and the places in step.
void CountDecoded(CodeTree& t, unsigned c, int depth);

// Walks the tree for the entry of the first bits `first` and stores it.
unsigned FindCodeEntry(CodeTree& t, unsigned first);

// The entry for the first bits `first` (the next kCodeTableBits bits of a code,
// root side highest).
inline unsigned CodeEntry(CodeTree& t, unsigned first) {
  unsigned e = t.entry[first];
  return e != 0 ? e : FindCodeEntry(t, first);
}

}  // namespace lzhuf
}  // namespace moxta
