// LZHUF: LZSS with an adaptive Huffman back end.
//
// Ring: 4096 bytes plus a mirror of positions 0..58 at 4096..4154, so a 60-byte
// comparison from any position needs no wrap. Repeats of 3..60 bytes are found in
// binary trees of ring positions, one tree per first byte; among equally long
// matches the nearest source wins. Symbols 0..255 are literals, 256..313 match
// lengths 3..60, coded by a count-sorted tree of 627 slots (slots 2m and 2m + 1 are
// siblings, 626 is the root) that is updated after every symbol and rebuilt with
// halved counts when the root count reaches 0x8000. A match position P (0 = the
// last byte written) is sent as a fixed prefix code of P >> 6 and six plain bits.
#include "methods/lzhuf.h"

#include <string.h>

#include "methods/byteio.h"
#include "platform/file.h"
#include "platform/livefiles.h"

namespace {

constexpr int kRingSize = 4096;
constexpr unsigned kRingMask = kRingSize - 1;
constexpr int kLookAhead = 60;
constexpr int kMinMatch = 3;
constexpr int kFillEnd = kRingSize - kLookAhead;  // 4036: where the look-ahead starts
constexpr int kNone = kRingSize;                  // link value: no node
constexpr int kRootBase = kRingSize + 1;          // larger link of 4097 + b: tree of byte b

constexpr int kSymbols = 256 + kLookAhead - kMinMatch + 1;  // 314
constexpr int kSlots = 2 * kSymbols - 1;                    // 627
constexpr int kRoot = kSlots - 1;
constexpr int kLengthBase = 256 - kMinMatch;  // symbol of a match of length L is 253 + L
constexpr unsigned kRebuildCount = 0x8000;
constexpr uint16_t kSentinelCount = 0xFFFF;
constexpr int kLowBits = 6;  // plain low bits of a match position
constexpr int kMaxPutBits = 56;  // most bits PutBits takes at once

// Module-wide tables: zero at program start. Only positions 0..4035 of the ring are
// set up by a pass; the rest carries over from earlier calls on purpose, since it
// takes part in the compressor's tie-breaks near the end of a source.
uint8_t g_ring[kRingSize + kLookAhead - 1];
uint16_t g_dad[kRingSize + 1];  // entry 4096 absorbs writes through a "none" link
// The two links of node p side by side: g_link[2p] to the smaller strings,
// g_link[2p + 1] to the larger or equal ones. Nodes 4097 + b are the tree roots
// (only their larger link is used); node 4096 absorbs writes through "none".
uint16_t g_link[2 * (kRingSize + 1 + 256)];
uint16_t g_count[kSlots + 1];  // entry 627 is a sentinel 0xFFFF
uint16_t g_child[kSlots];      // leaf: 627 + symbol
uint16_t g_parent[kSlots + kSymbols];  // 627 + symbol: slot of the symbol's leaf

int g_match_length;
unsigned g_match_position;

// Link of node p to its larger (larger = 1) or smaller (0) strings.
inline uint16_t& Link(unsigned p, unsigned larger) { return g_link[2 * p + larger]; }

// The position prefix code: 1, 3, 8, 12, 24 and 16 canonical codes of 3 to 8 bits
// for u = 0..63, and its inverse indexed by the next eight bits.
struct PositionCode {
  uint8_t length[64];
  uint8_t code[64];  // code bits at the top of the byte
  uint8_t upper_of[256];
  uint8_t length_of[256];
};

constexpr PositionCode MakePositionCode() {
  PositionCode pc{};
  const int per_length[6] = {1, 3, 8, 12, 24, 16};
  unsigned code = 0;
  int u = 0;
  for (int n = 3; n <= 8; ++n, code <<= 1) {
    for (int m = 0; m < per_length[n - 3]; ++m, ++u, ++code) {
      unsigned top = code << (8 - n);
      pc.length[u] = static_cast<uint8_t>(n);
      pc.code[u] = static_cast<uint8_t>(top);
      for (unsigned v = 0; v < (1u << (8 - n)); ++v) {
        pc.upper_of[top | v] = static_cast<uint8_t>(u);
        pc.length_of[top | v] = static_cast<uint8_t>(n);
      }
    }
  }
  return pc;
}

constexpr PositionCode kPosition = MakePositionCode();

// ---- The code tree, shared by both passes ----

void StartTree() {
  for (int i = 0; i < kSymbols; ++i) {
    g_count[i] = 1;
    g_child[i] = static_cast<uint16_t>(i + kSlots);
    g_parent[i + kSlots] = static_cast<uint16_t>(i);
  }
  for (int i = 0, j = kSymbols; j <= kRoot; i += 2, ++j) {
    g_count[j] = static_cast<uint16_t>(g_count[i] + g_count[i + 1]);
    g_child[j] = static_cast<uint16_t>(i);
    g_parent[i] = g_parent[i + 1] = static_cast<uint16_t>(j);
  }
  g_count[kSlots] = kSentinelCount;
  g_parent[kRoot] = 0;
}

void RebuildTree() {
  int j = 0;
  for (int i = 0; i < kSlots; ++i) {
    if (g_child[i] >= kSlots) {
      g_count[j] = static_cast<uint16_t>((g_count[i] + 1) / 2);
      g_child[j] = g_child[i];
      ++j;
    }
  }
  for (int i = 0, n = kSymbols; n < kSlots; i += 2, ++n) {
    unsigned f = g_count[i] + g_count[i + 1];
    int k = n - 1;
    while (g_count[k] > f) --k;
    ++k;
    memmove(&g_count[k + 1], &g_count[k], (n - k) * sizeof g_count[0]);
    memmove(&g_child[k + 1], &g_child[k], (n - k) * sizeof g_child[0]);
    g_count[k] = static_cast<uint16_t>(f);
    g_child[k] = static_cast<uint16_t>(i);
  }
  for (int i = 0; i < kSlots; ++i) {
    unsigned k = g_child[i];
    g_parent[k] = static_cast<uint16_t>(i);
    if (k < kSlots) g_parent[k + 1] = static_cast<uint16_t>(i);
  }
}

// Counts symbol c on the path from its leaf to the root, moving a slot past the
// run of smaller counts above it whenever its count outgrows its neighbour's.
void UpdateTree(unsigned c) {
  if (g_count[kRoot] == kRebuildCount) RebuildTree();
  unsigned s = g_parent[c + kSlots];
  do {
    unsigned k = ++g_count[s];
    if (k > g_count[s + 1]) {
      unsigned l = s + 1;
      while (k > g_count[l + 1]) ++l;  // the sentinel ends the scan
      g_count[s] = g_count[l];
      g_count[l] = static_cast<uint16_t>(k);
      unsigned i = g_child[s];
      g_parent[i] = static_cast<uint16_t>(l);
      if (i < kSlots) g_parent[i + 1] = static_cast<uint16_t>(l);
      unsigned j = g_child[l];
      g_parent[j] = static_cast<uint16_t>(s);
      if (j < kSlots) g_parent[j + 1] = static_cast<uint16_t>(s);
      g_child[l] = static_cast<uint16_t>(i);
      g_child[s] = static_cast<uint16_t>(j);
      s = l;
    }
    s = g_parent[s];
  } while (s != 0);
}

// ---- Compressor ----

struct BitSink {
  ByteWriter* out;
  uint64_t acc = 0;  // the low `bits` bits are pending, oldest highest
  int bits = 0;
};

// Appends the low n bits of `code` (n <= kMaxPutBits), most significant first.
inline void PutBits(BitSink& b, uint64_t code, int n) {
  b.acc = (b.acc << n) | code;
  b.bits += n;
  while (b.bits >= 8) {
    b.bits -= 8;
    WriteByte(*b.out, static_cast<uint8_t>(b.acc >> b.bits));
  }
}

void FlushBits(BitSink& b) {
  if (b.bits > 0) WriteByte(*b.out, static_cast<uint8_t>(b.acc << (8 - b.bits)));
  b.bits = 0;
}

// A path longer than kMaxPutBits, sent bit by bit, root side first. Codes are sent
// whole at any length (the expander reads them bit by bit without a limit); the
// tree obeys the sibling rule with counts below 0x8000, so in practice its paths
// stay far shorter and this only guards the word.
void PutDeepSymbol(BitSink& b, unsigned c) {
  uint8_t path[kSlots];
  int n = 0;
  for (unsigned k = g_parent[c + kSlots]; k != kRoot; k = g_parent[k]) path[n++] = k & 1;
  while (n > 0) PutBits(b, path[--n], 1);
}

void PutSymbol(BitSink& b, unsigned c) {
  uint64_t code = 0;
  int n = 0;
  unsigned k = g_parent[c + kSlots];
  do {
    code |= static_cast<uint64_t>(k & 1) << n;
    ++n;
    k = g_parent[k];
  } while (k != kRoot && n < kMaxPutBits);
  if (k == kRoot) {
    PutBits(b, code, n);
  } else {
    PutDeepSymbol(b, c);
  }
  UpdateTree(c);
}

void PutPosition(BitSink& b, unsigned p) {
  unsigned u = p >> kLowBits;
  int n = kPosition.length[u];
  unsigned code = kPosition.code[u] >> (8 - n);
  PutBits(b, (code << kLowBits) | (p & 63), n + kLowBits);
}

// Eight ring bytes as one number whose order is the strings' order (the first
// byte most significant), whatever the machine's byte order.
inline uint64_t LoadOrdered(const uint8_t* p) {
  uint64_t v;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  memcpy(&v, p, 8);
  v = __builtin_bswap64(v);
#elif defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  memcpy(&v, p, 8);
#else
  v = 0;
  for (int k = 0; k < 8; ++k) v = (v << 8) | p[k];
#endif
  return v;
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
    uint64_t x = LoadOrdered(a + i);
    uint64_t y = LoadOrdered(b + i);
    if (x != y) return WordMismatch(x, y, i, larger);
    if (i == kLastWord) break;
  }
  *larger = true;  // equal strings count as larger
  return kLookAhead;
}

// Leaves the match that InsertNode's number `best` stands for in g_match_length
// and g_match_position (length 0 for none).
inline void SetMatch(unsigned best) {
  g_match_length = static_cast<int>(best >> 12);
  g_match_position = kRingMask - (best & kRingMask);
}

// Inserts ring position r into the tree of its first byte and leaves the longest
// match met on the way (nearest source among equals) in g_match_length/position.
// A node that matches all 60 bytes is replaced by r.
//
// The walk goes down by index (Link(p, larger)), and while a node is compared the
// first words of both its children are already being read, so the next step's
// first compare waits for no load.
void InsertNode(unsigned r) {
  const uint8_t* key = &g_ring[r];
  const uint64_t key_word = LoadOrdered(key + 1);
  unsigned p = kRootBase + key[0];
  Link(r, 0) = Link(r, 1) = kNone;
  g_match_length = 0;
  unsigned next = Link(p, 1);
  if (next == kNone) {
    Link(p, 1) = static_cast<uint16_t>(r);
    g_dad[r] = static_cast<uint16_t>(p);
    return;
  }
  uint64_t word = LoadOrdered(&g_ring[next] + 1);
  // The best match so far as one number, length above 4096 - distance, so that
  // the larger number is the longer match, and among equals the nearer source;
  // 0 while no match of kMinMatch bytes has been met.
  unsigned best = 0;
  for (;;) {
    p = next;
    unsigned c0 = Link(p, 0);
    unsigned c1 = Link(p, 1);
    uint64_t w0 = LoadOrdered(&g_ring[c0] + 1);  // a "none" link reads ring bytes past 4096
    uint64_t w1 = LoadOrdered(&g_ring[c1] + 1);
    bool larger;
    int i = word != key_word ? WordMismatch(key_word, word, 1, &larger)
                             : MismatchAfterFirstWord(key, &g_ring[p], &larger);
    unsigned found = (static_cast<unsigned>(i) << 12) | ((p - r) & kRingMask);
    found &= 0u - static_cast<unsigned>(i >= kMinMatch);  // by mask: no branch to miss
    best = found > best ? found : best;
    if (i >= kLookAhead) break;
    // Selected by mask, not by branch: the side is as good as random.
    uint64_t take = 0 - static_cast<uint64_t>(larger);
    next = c0 ^ ((c0 ^ c1) & static_cast<unsigned>(take));
    word = w0 ^ ((w0 ^ w1) & take);
    if (next == kNone) {
      Link(p, larger) = static_cast<uint16_t>(r);
      g_dad[r] = static_cast<uint16_t>(p);
      SetMatch(best);
      return;
    }
  }
  SetMatch(best);
  g_dad[r] = g_dad[p];
  Link(r, 0) = Link(p, 0);
  Link(r, 1) = Link(p, 1);
  g_dad[Link(p, 0)] = static_cast<uint16_t>(r);
  g_dad[Link(p, 1)] = static_cast<uint16_t>(r);
  unsigned up = g_dad[p];
  Link(up, Link(up, 1) == p) = static_cast<uint16_t>(r);
  g_dad[p] = kNone;
}

void DeleteNode(unsigned p) {
  if (g_dad[p] == kNone) return;
  unsigned q;
  if (Link(p, 1) == kNone) {
    q = Link(p, 0);
  } else if (Link(p, 0) == kNone) {
    q = Link(p, 1);
  } else {
    q = Link(p, 0);
    if (Link(q, 1) != kNone) {
      do {
        q = Link(q, 1);
      } while (Link(q, 1) != kNone);
      Link(g_dad[q], 1) = Link(q, 0);
      g_dad[Link(q, 0)] = g_dad[q];
      Link(q, 0) = Link(p, 0);
      g_dad[Link(p, 0)] = static_cast<uint16_t>(q);
    }
    Link(q, 1) = Link(p, 1);
    g_dad[Link(p, 1)] = static_cast<uint16_t>(q);
  }
  g_dad[q] = g_dad[p];
  unsigned up = g_dad[p];
  Link(up, Link(up, 1) == p) = static_cast<uint16_t>(q);
  g_dad[p] = kNone;
}

// Flushes the writer and the stream; a failure of either is a write error.
int FinishOutput(ByteWriter& out) {
  bool ok = FlushWriter(out);
  if (fflush(out.file) != 0 || ferror(out.file)) ok = false;
  return ok ? kLzhufOk : kLzhufCantWrite;
}

int Fail(ByteWriter& out, int status) {
  FinishOutput(out);
  return status;
}

// ---- Expander ----

// Zero bits the expander supplies past the end of its source before it gives up.
// A sound stream needs none: the last byte's padding is never read as an item.
constexpr int kMaxPaddingBits = 16;

// Zero bits the last expansion took past the end of its source (for tests).
int g_padding_taken;

struct BitSource {
  ByteReader* in;
  uint64_t acc = 0;  // next bit at the top
  int bits = 0;
  int padding = 0;      // zero bits appended after the source ended
  bool ended = false;   // the source is exhausted: zero bits from here on
  bool failed = false;  // the source had a read error
};

// Tops the accumulator up with whole bytes, to 57..64 pending bits: as many as
// fit at once while the reader's block holds eight more, else byte by byte.
void Refill(BitSource& b) {
  ByteReader& in = *b.in;
  if (b.bits <= 64 - 8 && in.end - in.pos >= 8) {
    int n = (64 - b.bits) >> 3;
    uint64_t word = LoadOrdered(in.buf + in.pos) & (~uint64_t{0} << (64 - 8 * n));
    b.acc |= word >> b.bits;
    b.bits += 8 * n;
    in.pos += n;
    return;
  }
  while (b.bits <= 64 - 8) {
    int c = b.ended ? -1 : ReadByte(*b.in);
    if (c < 0) {
      if (!b.ended && ferror(b.in->file)) b.failed = true;
      b.ended = true;
      b.padding += 8;
      c = 0;
    }
    b.acc |= static_cast<uint64_t>(c) << (64 - 8 - b.bits);
    b.bits += 8;
  }
}

// Zero bits taken so far past the end of the source: the padding sits at the
// bottom of the accumulator, so whatever of it is no longer pending was taken.
inline int PaddingTaken(const BitSource& b) {
  return b.padding > b.bits ? b.padding - b.bits : 0;
}

inline unsigned GetBits(BitSource& b, int n) {  // n <= 8
  if (b.bits < n) Refill(b);
  unsigned v = static_cast<unsigned>(b.acc >> (64 - n));
  b.acc <<= n;
  b.bits -= n;
  return v;
}

unsigned GetSymbol(BitSource& b) {
  unsigned s = g_child[kRoot];
  while (s < kSlots) s = g_child[s + GetBits(b, 1)];
  unsigned c = s - kSlots;
  UpdateTree(c);
  return c;
}

unsigned GetPosition(BitSource& b) {
  unsigned v = GetBits(b, 8);
  unsigned u = kPosition.upper_of[v];
  int extra = kPosition.length_of[v] - 2;
  v = (v << extra) | GetBits(b, extra);
  return (u << kLowBits) | (v & 63);
}

// Prints the fatal line and ends the process; under a fuzzing harness that asks
// for it, the call fails with status 1 instead.
int16_t Fatal(const char* message) {
  printf("\n%s\n", message);
  if (!FatalErrorsReturn()) EndProcess(1);
  return 1;
}

}  // namespace

int LzhufCompressStream(FILE* src, FILE* dst) {
  ByteWriter out(dst);
  if (!SeekTo(src, 0, SEEK_END)) return kLzhufCantRead;
  int64_t length = TellPos(src);
  if (length < 0) return kLzhufCantRead;
  if (length > 0xFFFFFFFFll) return kLzhufTooLarge;
  uint32_t size = static_cast<uint32_t>(length);
  WriteByte(out, 'Q');
  WriteByte(out, 'V');
  for (int i = 0; i < 4; ++i) WriteByte(out, static_cast<uint8_t>(size >> (8 * i)));
  if (size == 0) return FinishOutput(out);
  if (!SeekTo(src, 0, SEEK_SET)) return Fail(out, kLzhufCantRead);
  ByteReader in(src);

  StartTree();
  for (int i = 0; i < 256; ++i) Link(kRootBase + i, 1) = kNone;
  for (int i = 0; i < kRingSize; ++i) g_dad[i] = kNone;
  memset(g_ring, ' ', kFillEnd);
  unsigned s = 0;
  unsigned r = kFillEnd;
  int len = 0;
  for (; len < kLookAhead; ++len) {
    int c = ReadByte(in);
    if (c < 0) break;
    g_ring[r + len] = static_cast<uint8_t>(c);
  }
  if (len < kLookAhead && ferror(src)) return Fail(out, kLzhufCantRead);
  for (int i = 1; i <= kLookAhead; ++i) InsertNode(r - i);
  InsertNode(r);

  BitSink bits{&out};
  do {
    if (g_match_length > len) g_match_length = len;
    if (g_match_length < kMinMatch) {
      g_match_length = 1;
      PutSymbol(bits, g_ring[r]);
    } else {
      PutSymbol(bits, kLengthBase + g_match_length);
      PutPosition(bits, g_match_position);
    }
    int last = g_match_length;
    int i = 0;
    for (; i < last; ++i) {
      int c = ReadByte(in);
      if (c < 0) {
        if (ferror(src)) return Fail(out, kLzhufCantRead);
        break;
      }
      DeleteNode(s);
      g_ring[s] = static_cast<uint8_t>(c);
      if (s < kLookAhead - 1) g_ring[s + kRingSize] = static_cast<uint8_t>(c);
      s = (s + 1) & kRingMask;
      r = (r + 1) & kRingMask;
      InsertNode(r);
    }
    for (; i < last; ++i) {  // the source has ended: the look-ahead shrinks
      DeleteNode(s);
      s = (s + 1) & kRingMask;
      r = (r + 1) & kRingMask;
      if (--len != 0) InsertNode(r);
    }
    if (out.failed) return kLzhufCantWrite;
  } while (len > 0);
  FlushBits(bits);
  return FinishOutput(out);
}

int LzhufExpandStream(FILE* src, FILE* dst) {
  ByteReader in(src);
  ByteWriter out(dst);
  g_padding_taken = 0;
  if (ReadByte(in) != 'Q' || ReadByte(in) != 'V') {
    return ferror(src) ? kLzhufCantRead : kLzhufBadId;
  }
  uint32_t size = 0;
  for (int i = 0; i < 4; ++i) {
    int c = ReadByte(in);
    if (c < 0) return kLzhufCantRead;
    size |= static_cast<uint32_t>(c) << (8 * i);
  }
  if (size == 0) return FinishOutput(out);

  StartTree();
  memset(g_ring, ' ', kFillEnd);
  unsigned r = kFillEnd;
  // 64-bit, so that a damaged stream's last copy can't wrap the count near 2^32.
  uint64_t produced = 0;
  BitSource bits{&in};
  while (produced < size) {
    unsigned c = GetSymbol(bits);
    unsigned start = c < 256 ? 0 : r - GetPosition(bits) - 1;
    // An item that needs more zero bits than the bound is not written: the size
    // field alone can't make a few bytes expand without end.
    g_padding_taken = PaddingTaken(bits);
    if (g_padding_taken > kMaxPaddingBits) return Fail(out, kLzhufCantRead);
    if (out.size - out.used < kLookAhead) FlushWriter(out);  // room for a whole item
    unsigned char* o = out.buf + out.used;
    if (c < 256) {
      *o = static_cast<uint8_t>(c);
      g_ring[r] = static_cast<uint8_t>(c);
      r = (r + 1) & kRingMask;
      out.used += 1;
      ++produced;
    } else {
      unsigned length = c - kLengthBase;
      start &= kRingMask;
      if (r - start >= length && start + length <= kRingSize && r + length <= kRingSize) {
        // Source and target apart, neither wrapping: a plain copy.
        memcpy(o, &g_ring[start], length);
        memcpy(&g_ring[r], o, length);
        r = (r + length) & kRingMask;
        out.used += length;
        produced += length;
        if (bits.failed) return Fail(out, kLzhufCantRead);
        if (out.failed) return kLzhufCantWrite;
        continue;
      }
      // Byte by byte: a source that runs into the copy reads what it just wrote.
      for (unsigned k = 0; k < length; ++k) {
        uint8_t b = g_ring[(start + k) & kRingMask];
        o[k] = b;
        g_ring[r] = b;
        r = (r + 1) & kRingMask;
      }
      out.used += length;
      produced += length;
    }
    if (bits.failed) return Fail(out, kLzhufCantRead);
    if (out.failed) return kLzhufCantWrite;
  }
  return FinishOutput(out);
}

int16_t LzhufFile(int16_t direction, const char* src, const char* dst) {
  OpenFile in(src, "rb");
  if (!in) return 1;
  OpenFile out(dst, "wb");
  if (!out) return 1;
  int status = direction ? LzhufCompressStream(in.f, out.f) : LzhufExpandStream(in.f, out.f);
  switch (status) {
    case kLzhufBadId: fputs("BAD file ID\n", stdout); break;
    case kLzhufCantRead: return Fatal("Can't read");
    case kLzhufCantWrite: return Fatal("Can't write.");
    case kLzhufTooLarge: return 1;
    default: break;
  }
  CloseQuietly(in);
  if (!CloseChecked(out)) return Fatal("Can't write.");
  return status == kLzhufBadId ? 1 : 0;  // a stream that is no LZHUF stream failed
}

int LzhufPaddingBitsTaken() { return g_padding_taken; }

void LzhufResetTables() {
  memset(g_ring, 0, sizeof g_ring);
  memset(g_dad, 0, sizeof g_dad);
  memset(g_link, 0, sizeof g_link);
  memset(g_count, 0, sizeof g_count);
  memset(g_child, 0, sizeof g_child);
  memset(g_parent, 0, sizeof g_parent);
}
