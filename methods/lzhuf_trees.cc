// SPDX-License-Identifier: MIT
#include "methods/lzhuf_trees.h"

#include "methods/match.h"

namespace moxta {
namespace lzhuf {

namespace {

// Link of node p to its larger (larger = 1) or smaller (0) strings.
inline uint16_t& Link(Trees& t, unsigned p, unsigned larger) {
  return t.link[2 * p + larger];
}

// Offset of the first differing byte within the words x and y (x != y), taken
// from the ring at offset `at`; *larger says whether x's byte there is larger.
inline int WordMismatch(uint64_t x, uint64_t y, int at, bool* larger) {
  *larger = x > y;
  return at + (__builtin_clzll(x ^ y) >> 3);
}

// First offset in 9..59 at which the strings at a and b differ, or 60 (their
// bytes 1..8 are equal). The last word read, at 52, overlaps the one before.
inline int MismatchAfterFirstWord(const uint8_t* a, const uint8_t* b, bool* larger) {
  constexpr int kLastWord = kLookAhead - 8;
  for (int i = 9;; i += 8) {
    if (i > kLastWord) i = kLastWord;
    uint64_t x = LoadOrdered64(a + i);
    uint64_t y = LoadOrdered64(b + i);
    if (x != y) return WordMismatch(x, y, i, larger);
    if (i == kLastWord) break;
  }
  *larger = true;  // equal strings count as larger
  return kLookAhead;
}

// Leaves the match that InsertNode's number `best` stands for in t.match_length
// and t.match_position (length 0 for none).
inline void SetMatch(Trees& t, unsigned best) {
  t.match_length = static_cast<int>(best >> 12);
  t.match_position = kRingMask - (best & kRingMask);
}

}  // namespace

void ClearTrees(Trees& t) {
  for (int i = 0; i < 256; ++i) Link(t, kRootBase + i, 1) = kNone;
  for (int i = 0; i < kRingSize; ++i) t.dad[i] = kNone;
}

// The walk goes down by index (Link(t, p, larger)), and while a node is compared the
// first words of both its children are already being read, so the next step's
// first compare waits for no load.
void InsertNode(Trees& t, unsigned r) {
  const uint8_t* key = &t.ring[r];
  const uint64_t key_word = LoadOrdered64(key + 1);
  unsigned p = kRootBase + key[0];
  Link(t, r, 0) = Link(t, r, 1) = kNone;
  t.match_length = 0;
  unsigned next = Link(t, p, 1);
  if (next == kNone) {
    Link(t, p, 1) = static_cast<uint16_t>(r);
    t.dad[r] = static_cast<uint16_t>(p);
    return;
  }
  uint64_t word = LoadOrdered64(&t.ring[next] + 1);
  // The best match so far as one number, length above 4096 - distance, so that
  // the larger number is the longer match, and among equals the nearer source;
  // 0 while no match of kMinMatch bytes has been met.
  unsigned best = 0;
  for (;;) {
    p = next;
    unsigned c0 = Link(t, p, 0);
    unsigned c1 = Link(t, p, 1);
    uint64_t w0 = LoadOrdered64(&t.ring[c0] + 1);  // a "none" link reads ring bytes past 4096
    uint64_t w1 = LoadOrdered64(&t.ring[c1] + 1);
    bool larger;
    int i = word != key_word ? WordMismatch(key_word, word, 1, &larger)
                             : MismatchAfterFirstWord(key, &t.ring[p], &larger);
    unsigned found = (static_cast<unsigned>(i) << 12) | ((p - r) & kRingMask);
    found &= 0u - static_cast<unsigned>(i >= kMinMatch);  // by mask: no branch to miss
    best = found > best ? found : best;
    if (i >= kLookAhead) break;
    // Selected by mask, not by branch: the side is as good as random.
    uint64_t take = 0 - static_cast<uint64_t>(larger);
    next = c0 ^ ((c0 ^ c1) & static_cast<unsigned>(take));
    word = w0 ^ ((w0 ^ w1) & take);
    if (next == kNone) {
      Link(t, p, larger) = static_cast<uint16_t>(r);
      t.dad[r] = static_cast<uint16_t>(p);
      SetMatch(t, best);
      return;
    }
  }
  SetMatch(t, best);
  t.dad[r] = t.dad[p];
  Link(t, r, 0) = Link(t, p, 0);
  Link(t, r, 1) = Link(t, p, 1);
  t.dad[Link(t, p, 0)] = static_cast<uint16_t>(r);
  t.dad[Link(t, p, 1)] = static_cast<uint16_t>(r);
  unsigned up = t.dad[p];
  Link(t, up, Link(t, up, 1) == p) = static_cast<uint16_t>(r);
  t.dad[p] = kNone;
}

void DeleteNode(Trees& t, unsigned p) {
  if (t.dad[p] == kNone) return;
  unsigned q;
  if (Link(t, p, 1) == kNone) {
    q = Link(t, p, 0);
  } else if (Link(t, p, 0) == kNone) {
    q = Link(t, p, 1);
  } else {
    q = Link(t, p, 0);
    if (Link(t, q, 1) != kNone) {
      do {
        q = Link(t, q, 1);
      } while (Link(t, q, 1) != kNone);
      Link(t, t.dad[q], 1) = Link(t, q, 0);
      t.dad[Link(t, q, 0)] = t.dad[q];
      Link(t, q, 0) = Link(t, p, 0);
      t.dad[Link(t, p, 0)] = static_cast<uint16_t>(q);
    }
    Link(t, q, 1) = Link(t, p, 1);
    t.dad[Link(t, p, 1)] = static_cast<uint16_t>(q);
  }
  t.dad[q] = t.dad[p];
  unsigned up = t.dad[p];
  Link(t, up, Link(t, up, 1) == p) = static_cast<uint16_t>(q);
  t.dad[p] = kNone;
}

}  // namespace lzhuf
}  // namespace moxta
