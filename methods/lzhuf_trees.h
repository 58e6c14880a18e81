// SPDX-License-Identifier: MIT
// LZHUF's ring and match trees: 4096 bytes of history plus a mirror of
// positions 0..58 at 4096..4154, so a 60-byte comparison from any position
// needs no wrap, and one binary tree of ring positions per first byte, in
// which repeats of 3..60 bytes are found (among equally long matches the
// nearest source wins). The trees of different first bytes share nothing
// but the ring, so each can be kept by a thread of its own.
#pragma once

#include <cstdint>

namespace moxta {
namespace lzhuf {

constexpr int kRingSize = 4096;
constexpr unsigned kRingMask = kRingSize - 1;
constexpr int kLookAhead = 60;
constexpr int kMinMatch = 3;
constexpr int kFillEnd = kRingSize - kLookAhead;  // 4036: where the look-ahead starts
constexpr int kNone = kRingSize;                  // link value: no node
constexpr int kRootBase = kRingSize + 1;          // larger link of 4097 + b: tree of byte b

// Only positions 0..4035 of the ring are set up by a compress or expand pass;
// the rest carries over from earlier calls on purpose, since it takes part in
// the compressor's tie-breaks near the end of a source.
struct Trees {
  uint8_t ring[kRingSize + kLookAhead - 1];
  uint16_t dad[kRingSize + 1];  // entry 4096 absorbs writes through a "none" link
  // The two links of node p side by side: link[2p] to the smaller strings,
  // link[2p + 1] to the larger or equal ones. Nodes 4097 + b are the tree roots
  // (only their larger link is used); node 4096's links are never written.
  uint16_t link[2 * (kRingSize + 1 + 256)];
  int match_length;         // what the last InsertNode met: 0 for no match
  unsigned match_position;  // 0 = the byte just before the inserted position
};

// Empties every tree (the ring stays).
void ClearTrees(Trees& t);

// Inserts ring position r into the tree of its first byte and leaves the longest
// match met on the way (nearest source among equals) in t.match_length/position.
// A node that matches all 60 bytes is replaced by r.
void InsertNode(Trees& t, unsigned r);

// Takes ring position p out of its tree; nothing when it is in none.
void DeleteNode(Trees& t, unsigned p);

// Whether ring position p is in a tree.
inline bool InTree(const Trees& t, unsigned p) { return t.dad[p] != kNone; }

// Stores byte c at ring position s and in its mirror.
inline void PutIntoRing(Trees& t, unsigned s, uint8_t c) {
  t.ring[s] = c;
  if (s < kLookAhead - 1) t.ring[s + kRingSize] = c;
}

}  // namespace lzhuf
}  // namespace moxta
