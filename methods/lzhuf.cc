// SPDX-License-Identifier: MIT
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

#include <memory>
#include <new>

#include "methods/bitio.h"
#include "methods/byteio.h"
#include "methods/item_pipe.h"
#include "methods/lzhuf_code.h"
#include "methods/lzhuf_split.h"
#include "methods/lzhuf_trees.h"
#include "platform/file.h"
#include "platform/message.h"

namespace moxta {

namespace {

using namespace lzhuf;

static_assert(kCodeSymbols == 256 + kLookAhead - kMinMatch + 1, "a symbol per length");
constexpr int kSlots = kCodeSlots;
constexpr int kRoot = kCodeRoot;
constexpr int kLengthBase = 256 - kMinMatch;  // symbol of a match of length L is 253 + L
constexpr int kLowBits = 6;  // plain low bits of a match position

// The tables of one session, zero before its first call.
struct LzhufTables {
  Trees trees;    // the ring and the compressor's match trees
  CodeTree code;  // the adaptive code
  int padding_taken;  // zero bits the last expansion took past its source's end
};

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

// ---- Compressor ----

// A path longer than kMaxPutBits, sent bit by bit, root side first. Codes are sent
// whole at any length (the expander reads them bit by bit without a limit); the
// tree obeys the sibling rule with counts below 0x8000, so in practice its paths
// stay far shorter and this only guards the word.
// Returns the code's length.
int PutDeepSymbol(LzhufTables& t, BitWriter& b, unsigned c) {
  uint8_t path[kSlots];
  int n = 0;
  for (unsigned k = t.code.parent[c + kSlots]; k != kRoot; k = t.code.parent[k]) path[n++] = k & 1;
  const int length = n;
  while (n > 0) PutBits(b, path[--n], 1);
  return length;
}

void PutSymbol(LzhufTables& t, BitWriter& b, unsigned c) {
  uint64_t code = 0;
  int n = 0;
  unsigned k = t.code.parent[c + kSlots];
  do {
    code |= static_cast<uint64_t>(k & 1) << n;
    ++n;
    k = t.code.parent[k];
  } while (k != kRoot && n < kMaxPutBits);
  if (k == kRoot) {
    PutBits(b, code, n);
  } else {
    n = PutDeepSymbol(t, b, c);
  }
  CountSymbol(t.code, c, n);
}

void PutPosition(BitWriter& b, unsigned p) {
  unsigned u = p >> kLowBits;
  int n = kPosition.length[u];
  unsigned code = kPosition.code[u] >> (8 - n);
  PutBits(b, (code << kLowBits) | (p & 63), n + kLowBits);
}

// Flushes the writer and the stream; a failure of either is a write error.
CodecStatus FinishOutput(ByteWriter& out) {
  bool ok = FlushWriter(out);
  if (fflush(out.file) != 0 || ferror(out.file)) ok = false;
  return ok ? CodecStatus::kOk : CodecStatus::kWriteFailed;
}

CodecStatus Fail(ByteWriter& out, CodecStatus status) {
  FinishOutput(out);
  return status;
}

// ---- Expander ----

// Zero bits the expander supplies past the end of its source before it gives up.
// A sound stream needs none: the last byte's padding is never read as an item.
constexpr int kMaxPaddingBits = 16;

unsigned GetSymbol(LzhufTables& t, BitReader& b) {
  CodeTree& code = t.code;
  // The first bits lead through the table to a slot; a code that goes on below
  // it is walked from there bit by bit, from copies in registers topped up as
  // TakeBits would be: only when none is left.
  if (b.bits < kCodeTableBits) FillPadded(b);
  const unsigned e = CodeEntry(code, static_cast<unsigned>(b.acc >> (64 - kCodeTableBits)));
  const int taken = static_cast<int>(e >> kEntrySlotBits);
  uint64_t acc = b.acc << taken;
  int bits = b.bits - taken;
  int depth = taken;
  unsigned s = code.child[e & ((1u << kEntrySlotBits) - 1)];
  while (s < kSlots) {
    if (bits == 0) {
      b.acc = acc;
      b.bits = 0;
      FillPadded(b);
      acc = b.acc;
      bits = b.bits;
    }
    s = code.child[s + static_cast<unsigned>(acc >> 63)];
    acc <<= 1;
    --bits;
    ++depth;
  }
  b.acc = acc;
  b.bits = bits;
  unsigned c = s - kSlots;
  CountDecoded(code, c, depth);
  return c;
}

// The next item and the bytes it covers. A copy's position is read beside its
// symbol whether or not the symbol is a copy, and its bits are taken only for a
// copy: literals and copies alternate at random, and a branch on which would be
// missed half the time.
inline uint32_t GetItem(LzhufTables& t, BitReader& b, unsigned* covers) {
  const unsigned c = GetSymbol(t, b);
  constexpr int kLongestPosition = 8 + kLowBits;
  if (b.bits < kLongestPosition) FillPadded(b);
  const unsigned first = static_cast<unsigned>(b.acc >> 56);
  const int n = kPosition.length_of[first] + kLowBits;
  const unsigned position = (static_cast<unsigned>(kPosition.upper_of[first]) << kLowBits) |
                            (static_cast<unsigned>(b.acc >> (64 - n)) & 63);
  const bool copy = c >= 256;
  const int taken = copy ? n : 0;
  b.acc <<= taken;
  b.bits -= taken;
  *covers = copy ? c - kLengthBase : 1;
  return copy ? CopyItem(c - kLengthBase, position + 1) : LiteralItem(c);
}

// Codes the token at a position: the match of `length` bytes at `position`,
// cut to the `look_ahead` left, or the literal `byte` when that is shorter than
// kMinMatch. Returns the bytes the token covers.
int PutToken(LzhufTables& t, BitWriter& bits, int length, int look_ahead, unsigned position,
             uint8_t byte) {
  if (length > look_ahead) length = look_ahead;
  if (length < kMinMatch) {
    PutSymbol(t, bits, byte);
    return 1;
  }
  PutSymbol(t, bits, kLengthBase + length);
  PutPosition(bits, position);
  return length;
}

// The pass in order: the trees are walked on this thread, step by step.
CodecStatus CompressInOrder(LzhufTables& t, FILE* src, ByteWriter& out) {
  ByteReader in(src);
  Trees& m = t.trees;
  ClearTrees(m);
  memset(m.ring, ' ', kFillEnd);
  unsigned s = 0;
  unsigned r = kFillEnd;
  int len = 0;
  for (; len < kLookAhead; ++len) {
    int c = ReadByte(in);
    if (c < 0) break;
    m.ring[r + len] = static_cast<uint8_t>(c);
  }
  if (len < kLookAhead && ferror(src)) return Fail(out, CodecStatus::kReadFailed);
  for (int i = 1; i <= kLookAhead; ++i) InsertNode(m, r - i);
  InsertNode(m, r);

  BitWriter bits{&out};
  do {
    const int last = PutToken(t, bits, m.match_length, len, m.match_position, m.ring[r]);
    int i = 0;
    for (; i < last; ++i) {
      int c = ReadByte(in);
      if (c < 0) {
        if (ferror(src)) return Fail(out, CodecStatus::kReadFailed);
        break;
      }
      DeleteNode(m, s);
      PutIntoRing(m, s, static_cast<uint8_t>(c));
      s = (s + 1) & kRingMask;
      r = (r + 1) & kRingMask;
      InsertNode(m, r);
    }
    for (; i < last; ++i) {  // the source has ended: the look-ahead shrinks
      DeleteNode(m, s);
      s = (s + 1) & kRingMask;
      r = (r + 1) & kRingMask;
      if (--len != 0) InsertNode(m, r);
    }
    if (out.failed) return CodecStatus::kWriteFailed;
  } while (len > 0);
  FinishBits(bits);
  return FinishOutput(out);
}

// The same parse from the matches the worker sets found (see lzhuf_split.h).
CodecStatus CompressSplit(LzhufTables& t, Split* split, ByteWriter& out) {
  BitWriter bits{&out};
  uint64_t q = 0;
  for (;;) {
    SplitPoint p = SplitAt(split, q);
    if (p.failed) return Fail(out, CodecStatus::kReadFailed);
    if (p.look_ahead == 0) break;
    q += static_cast<unsigned>(
        PutToken(t, bits, p.match_length, p.look_ahead, p.match_position, p.byte));
    if (out.failed) return CodecStatus::kWriteFailed;
  }
  FinishBits(bits);
  return FinishOutput(out);
}

// The expander's ring and output: an item goes into both.
struct RingOutput {
  uint8_t* ring;
  unsigned r;  // where the next byte goes
  ByteWriter* out;
};

void PutToRing(RingOutput& ro, uint32_t item) {
  ByteWriter& out = *ro.out;
  uint8_t* const ring = ro.ring;
  unsigned r = ro.r;
  if (out.size - out.used < kLookAhead) FlushWriter(out);  // room for a whole item
  unsigned char* o = out.buf + out.used;
  const unsigned length = item & 0xFF;
  if (length == 0) {
    *o = static_cast<uint8_t>(item >> 8);
    ring[r] = *o;
    ro.r = (r + 1) & kRingMask;
    out.used += 1;
    return;
  }
  const unsigned start = (r - (item >> 8)) & kRingMask;
  if (r - start >= length && start + length <= kRingSize && r + length <= kRingSize) {
    // Source and target apart, neither wrapping: a plain copy.
    memcpy(o, &ring[start], length);
    memcpy(&ring[r], o, length);
    r = (r + length) & kRingMask;
  } else {
    // Byte by byte: a source that runs into the copy reads what it just wrote.
    for (unsigned k = 0; k < length; ++k) {
      uint8_t b = ring[(start + k) & kRingMask];
      o[k] = b;
      ring[r] = b;
      r = (r + 1) & kRingMask;
    }
  }
  ro.r = r;
  out.used += length;
}

// The worker's side of a piped expansion.
struct alignas(64) PipedOutput {
  ByteWriter out;
  RingOutput ro;
  PipedOutput(uint8_t* ring, FILE* dst) : out(dst), ro{ring, kFillEnd, &out} {}
};

size_t ApplyItemsToRing(void* output, const uint32_t* items, size_t count) {
  RingOutput& ro = *static_cast<RingOutput*>(output);
  for (size_t i = 0; i < count; ++i) {
    PutToRing(ro, items[i]);
    if (ro.out->failed) return i;
  }
  return count;
}

}  // namespace

CodecStatus LzhufCompressStream(CodecCall& call, FILE* src, FILE* dst) {
  LzhufTables& t = *static_cast<LzhufTables*>(call.state);
  ByteWriter out(dst);
  if (!SeekTo(src, 0, SEEK_END)) return CodecStatus::kReadFailed;
  int64_t length = TellPos(src);
  if (length < 0) return CodecStatus::kReadFailed;
  if (length > 0xFFFFFFFFll) return CodecStatus::kTooLarge;
  uint32_t size = static_cast<uint32_t>(length);
  WriteByte(out, 'Q');
  WriteByte(out, 'V');
  for (int i = 0; i < 4; ++i) WriteByte(out, static_cast<uint8_t>(size >> (8 * i)));
  if (size == 0) return FinishOutput(out);
  if (!SeekTo(src, 0, SEEK_SET)) return Fail(out, CodecStatus::kReadFailed);
  StartCodeTree(t.code);
  if (SplitPays(src)) {
    Split* split = StartSplit(t.trees, src);
    if (split) {
      CodecStatus status = CompressSplit(t, split, out);
      EndSplit(split, t.trees);
      return status;
    }
  }
  return CompressInOrder(t, src, out);
}

CodecStatus LzhufExpandStream(CodecCall& call, FILE* src, FILE* dst) {
  LzhufTables& t = *static_cast<LzhufTables*>(call.state);
  ByteReader in(src);
  ByteWriter out(dst);
  t.padding_taken = 0;
  if (ReadByte(in) != 'Q' || ReadByte(in) != 'V') {
    return ferror(src) ? CodecStatus::kReadFailed : CodecStatus::kNotStream;
  }
  uint32_t size = 0;
  for (int i = 0; i < 4; ++i) {
    int c = ReadByte(in);
    if (c < 0) return CodecStatus::kReadFailed;
    size |= static_cast<uint32_t>(c) << (8 * i);
  }
  if (size == 0) return FinishOutput(out);

  StartCodeTree(t.code);
  memset(t.trees.ring, ' ', kFillEnd);
  RingOutput ro{t.trees.ring, kFillEnd, &out};
  // A large stream's output is rebuilt by a worker from the decoded items, in
  // a writer of its own (on this thread's stack it would share cache lines
  // with the reader).
  std::unique_ptr<PipedOutput> piped;
  ItemPipe* pipe = nullptr;
  if (PipePays(src)) {
    piped.reset(new (std::nothrow) PipedOutput(t.trees.ring, dst));
    if (piped) pipe = OpenItemPipe(ApplyItemsToRing, &piped->ro);
  }
  ByteWriter& written = pipe ? piped->out : out;
  // 64-bit, so that a damaged stream's last copy can't wrap the count near 2^32.
  uint64_t produced = 0;
  uint64_t items = 0;
  BitReader bits{&in};
  CodecStatus status = CodecStatus::kOk;
  while (produced < size) {
    unsigned covers;
    const uint32_t item = GetItem(t, bits, &covers);
    // An item that needs more zero bits than the bound is not written: the size
    // field alone can't make a few bytes expand without end.
    t.padding_taken = PaddingTaken(bits);
    if (t.padding_taken > kMaxPaddingBits) {
      status = CodecStatus::kReadFailed;
      break;
    }
    produced += covers;
    ++items;
    if (pipe) {
      PutItem(pipe, item);
      if (PipeFailed(pipe)) break;
    } else {
      PutToRing(ro, item);
    }
    // A read error ends the pass after its item; a failed write after the
    // item that met it (out is the writer in order; the worker's is checked
    // at the end).
    if (bits.failed) {
      status = CodecStatus::kReadFailed;
      break;
    }
    if (out.failed) return CodecStatus::kWriteFailed;
  }
  if (pipe) {
    const uint64_t failed_item = CloseItemPipe(pipe);
    // The pass in order stops at the item whose write failed, unless that
    // item also met the read error.
    if (failed_item != kNoItem && !(bits.failed && failed_item + 1 == items)) {
      return CodecStatus::kWriteFailed;
    }
  }
  if (status != CodecStatus::kOk) return Fail(written, status);
  return FinishOutput(written);
}

CodecStatus LzhufFinish(CodecStatus pass, bool written, const char*, const char*) {
  switch (pass) {
    case CodecStatus::kNotStream: Say("BAD file ID\n"); break;
    case CodecStatus::kReadFailed: Say("\nCan't read\n"); return CodecStatus::kFatal;
    case CodecStatus::kWriteFailed:
      Say("\nCan't write.\n");
      return CodecStatus::kFatal;
    case CodecStatus::kTooLarge: return CodecStatus::kFailed;
    default: break;
  }
  if (!written) {
    Say("\nCan't write.\n");
    return CodecStatus::kFatal;
  }
  // A stream that is no LZHUF stream failed.
  return pass == CodecStatus::kOk ? CodecStatus::kOk : CodecStatus::kFailed;
}

const size_t kLzhufStateSize = sizeof(LzhufTables);

int LzhufPaddingBitsTaken(const CodecCall& call) {
  return static_cast<const LzhufTables*>(call.state)->padding_taken;
}

void LzhufResetTables(CodecCall& call) { memset(call.state, 0, sizeof(LzhufTables)); }

}  // namespace moxta
