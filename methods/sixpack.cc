// SPDX-License-Identifier: MIT
// SixPack stream: bits packed most significant first, a sequence of symbols and
// the end symbol, the last byte padded with zero bits.
//
// - Symbols 0..255 are literals, 256 ends the stream, 257..628 are copies: six
//   ranges of 62 lengths (3..64) each, the range fixing the width of the distance
//   field (4, 6, 8, 10, 12 or 14 bits) sent after the symbol, least significant
//   bit first. A copy of length L at distance d repeats the L bytes that start
//   d + L bytes back in a 21,903-byte ring.
// - Symbol codes are paths in one adaptive tree (root first, 0 = left), updated
//   after every symbol in both directions (methods/sixpack_tree).
// - The compressor finds repeats through hash chains keyed on three bytes
//   (methods/sixpack_match), looks one byte ahead before it commits to a copy,
//   walks shorter chains for binary input, and keeps to distances below 16 while
//   the input starts with lines that repeat each other and compresses well.
#include "methods/sixpack.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <new>

#include "methods/item_pipe.h"
#include "methods/match.h"
#include "methods/sixpack_match.h"
#include "methods/sixpack_parse.h"
#include "methods/sixpack_tree.h"
#include "platform/message.h"
#include "platform/progress.h"

namespace moxta {

namespace {

// ---- Copy ranges -------------------------------------------------------------

constexpr int kRangeCount = 6;
constexpr int kRangeWidth[kRangeCount] = {4, 6, 8, 10, 12, 14};
constexpr int kMinCopy = 3;
constexpr int kMaxCopy = 64;
constexpr int kLengthsPerRange = kMaxCopy - kMinCopy + 1;  // 62

struct CopyRanges {
  int base[kRangeCount];
  int largest[kRangeCount];
};

// Each range starts where the one before it ends.
constexpr CopyRanges MakeCopyRanges() {
  CopyRanges t{};
  int base = 0;
  for (int r = 0; r < kRangeCount; ++r) {
    t.base[r] = base;
    base += 1 << kRangeWidth[r];
    t.largest[r] = base - 1;
  }
  return t;
}

constexpr CopyRanges kRanges = MakeCopyRanges();
constexpr int kMaxDistance = kRanges.largest[kRangeCount - 1];  // 21839
constexpr int kWindowSize = kMaxDistance + kMaxCopy;            // 21903
static_assert(kMaxDistance == 21839 && kWindowSize == 21903, "copy ranges");
static_assert(kWindowSize == kSixPackWindow && kMaxCopy == kSixPackLookAhead, "match finder");

constexpr int kEndSymbol = 256;
constexpr int kFirstCopySymbol = 257;
static_assert(kFirstCopySymbol + kRangeCount * kLengthsPerRange == kSixPackSymbols, "symbols");

// Bit order of the distance fields, eight bits at a time.
struct ReversedBytes {
  unsigned char r[256];
};
constexpr ReversedBytes MakeReversedBytes() {
  ReversedBytes t{};
  for (int v = 0; v < 256; ++v) {
    int r = 0;
    for (int i = 0; i < 8; ++i) r |= ((v >> i) & 1) << (7 - i);
    t.r[v] = static_cast<unsigned char>(r);
  }
  return t;
}
constexpr ReversedBytes kReversed = MakeReversedBytes();

// The low `width` (<= 16) bits of v in reverse order.
inline unsigned ReverseBits(unsigned v, int width) {
  unsigned r = (static_cast<unsigned>(kReversed.r[v & 0xFF]) << 8) | kReversed.r[(v >> 8) & 0xFF];
  return r >> (16 - width);
}

struct TreeHolder {
  SixPackTree* tree = static_cast<SixPackTree*>(malloc(sizeof(SixPackTree)));
  ~TreeHolder() { free(tree); }
};

// Heap blocks of one pass, released on return.
struct PassBlock {
  void* p;
  explicit PassBlock(size_t size) : p(malloc(size)) {}
  ~PassBlock() { free(p); }
  PassBlock(const PassBlock&) = delete;
  PassBlock& operator=(const PassBlock&) = delete;
};

constexpr size_t kOutBlock = 65536;  // bytes handed to fwrite at a time

// ---- Bit output --------------------------------------------------------------

constexpr int kWordBits = 32;  // longest piece sent at once
static_assert(kShortCode <= kWordBits, "codes sent in one piece");

struct BitWriter {
  FILE* file;
  unsigned char* buf;  // [kOutBlock]
  size_t used = 0;
  bool failed = false;
  uint64_t acc = 0;  // low `bits` bits are pending, oldest highest
  int bits = 0;
  uint64_t total_bits = 0;
};

void FlushBytes(BitWriter& w) {
  if (w.used > 0 && !w.failed && fwrite(w.buf, 1, w.used, w.file) != w.used) w.failed = true;
  w.used = 0;
}

// Appends the `n` (<= 32) low bits of `code`, most significant first; whole
// 32-bit words go to the buffer.
inline void PutBits(BitWriter& w, uint32_t code, int n) {
  w.acc = (w.acc << n) | code;
  w.bits += n;
  w.total_bits += static_cast<unsigned>(n);
  if (w.bits >= kWordBits) {
    w.bits -= kWordBits;
    const uint32_t v = static_cast<uint32_t>(w.acc >> w.bits);
    unsigned char* o = w.buf + w.used;
    o[0] = static_cast<unsigned char>(v >> 24);
    o[1] = static_cast<unsigned char>(v >> 16);
    o[2] = static_cast<unsigned char>(v >> 8);
    o[3] = static_cast<unsigned char>(v);
    w.used += 4;
    if (w.used == kOutBlock) FlushBytes(w);
  }
}

// Pads the last byte with zero bits and writes out everything.
bool FinishBits(BitWriter& w) {
  while (w.bits >= 8) {
    w.bits -= 8;
    w.buf[w.used++] = static_cast<unsigned char>(w.acc >> w.bits);
  }
  if (w.bits > 0) w.buf[w.used++] = static_cast<unsigned char>(w.acc << (8 - w.bits));
  w.bits = 0;
  FlushBytes(w);
  return !w.failed;
}

// Output bytes so far, as the stream's 32-bit signed counter holds them.
inline int32_t BytesWritten(const BitWriter& w) {
  return static_cast<int32_t>(static_cast<uint32_t>(w.total_bits >> 3));
}

// Sends the code of `symbol` (the path from the root to its leaf) and updates the
// tree. A code longer than 32 bits (only a strangely shaped tree has one) is sent
// a bit at a time.
void PutSymbol(BitWriter& w, SixPackTree& t, SixPackPath& path, int symbol) {
  uint32_t code;
  const int depth = CountSixPackSymbol(t, path, symbol, &code);
  if (depth <= kShortCode) {
    PutBits(w, code, depth);
    return;
  }
  for (int k = kTreeNodes - depth + 1; k <= kTreeNodes; ++k) PutBits(w, path.side[k], 1);
}

void PutCopy(BitWriter& w, SixPackTree& t, SixPackPath& path, int len, int distance) {
  int r = 0;
  while (kRanges.largest[r] < distance) ++r;
  PutSymbol(w, t, path, kFirstCopySymbol - kMinCopy + len + kLengthsPerRange * r);
  PutBits(w, ReverseBits(static_cast<unsigned>(distance - kRanges.base[r]), kRangeWidth[r]),
          kRangeWidth[r]);
}

// Codes one step of the parse: a copy, or the literal `byte`.
inline void PutStep(BitWriter& w, SixPackTree& t, SixPackPath& path, const ParseStep& step,
                    unsigned char byte) {
  if (step.len >= kMinCopy) {
    PutCopy(w, t, path, step.len, step.distance);
  } else {
    PutSymbol(w, t, path, byte);
  }
}

// ---- Compress pass -----------------------------------------------------------

constexpr int kNearCopyScan = 67;  // window positions the near-copy test looks at
constexpr int kNearCopyTotal = 16;
constexpr int kNearCopyCheckEvery = 64;
constexpr int kNearCopyMinRatio = 2;
constexpr int kTextLimits[2] = {50, 1000};  // chain entries walked at n + 1 and at n
constexpr int kBinaryLimits[2] = {20, 200};
constexpr int kTextThreeByteDistance = 1359;
constexpr int kBinaryThreeByteDistance = 5455;
constexpr int kFirstBytes = 3;  // sent as literals before any search

// Sums, for each line that starts within the first 67 bytes of the window `w`,
// how far it agrees with the line before it; many equal starts switch near-copy
// mode on.
bool NearCopyTest(const unsigned char* w) {
  int i = 0;
  int total = 0;
  for (int j = 1; j < kNearCopyScan; ++j) {
    if (w[j - 1] != '\n') continue;
    for (int k = 0; j + k < kWindowSize && w[i + k] == w[j + k]; ++k) ++total;
    i = j;
  }
  return total > kNearCopyTotal;
}

// Whether near-copy mode ends at a step where `bytes_read` bytes have been read:
// every 64 bytes read, the input must have shrunk to half or less. Both counts
// are 32-bit signed: past 2 GiB they wrap, and the quotient must still be the one
// every coder of this stream computes.
inline bool NearCopyEnds(int64_t bytes_read, const BitWriter& w) {
  const uint32_t r = static_cast<uint32_t>(bytes_read);
  const int32_t written = BytesWritten(w);
  if (r % kNearCopyCheckEvery != 0 || written == 0) return false;
  return static_cast<int64_t>(static_cast<int32_t>(r)) / written < kNearCopyMinRatio;
}

struct ParseHolder {
  ParseState* p;
  ~ParseHolder() {
    if (p) CloseParse(p);
  }
};

CodecStatus CompressPass(SixPackTree& tree, FILE* src, FILE* dst) {
  ParseHolder parse{OpenParse(src)};
  PassBlock out_buf(kOutBlock);
  PassBlock window(kWindowSize);
  if (!parse.p || !out_buf.p || !window.p) {
    Say("Error allocating memory\n");
    return CodecStatus::kFailed;
  }
  ParseState* p = parse.p;
  const SixPackIndex& x = ParseInput(p);
  InitSixPackTree(tree);
  BitWriter bw{dst, static_cast<unsigned char*>(out_buf.p)};
  SixPackPath path;
  auto finish = [&]() {
    PutSymbol(bw, tree, path, kEndSymbol);
    return FinishBits(bw) ? CodecStatus::kOk : CodecStatus::kWriteFailed;
  };

  // The first three bytes are literals; the 64 after them are looked at to choose
  // the search rules (short input is read whole already: only its head counts).
  constexpr int64_t kHead = kFirstBytes + kSixPackLookAhead;
  ReadInput(p, kHead);
  const int64_t head = x.read < kHead ? x.read : kHead;
  const int64_t first = head < kFirstBytes ? head : kFirstBytes;
  for (int64_t i = 0; i < first; ++i) PutSymbol(bw, tree, path, InputByte(x, i));
  if (head < kFirstBytes) return finish();
  bool binary = false;
  for (int64_t i = kFirstBytes; i < head; ++i) binary |= InputByte(x, i) > 127;
  unsigned char* w = static_cast<unsigned char*>(window.p);
  memset(w, 0, kWindowSize);
  for (int64_t i = 0; i < head; ++i) w[i] = InputByte(x, i);
  bool near_copy = NearCopyTest(w);
  SetParseRules(p, binary ? kBinaryLimits : kTextLimits,
                binary ? kBinaryThreeByteDistance : kTextThreeByteDistance);

  for (int64_t n = kFirstBytes;;) {
    const int64_t fill = PrepareStep(p, n);
    if (n >= fill) break;
    if (near_copy && NearCopyEnds(fill, bw)) near_copy = false;
    if (!near_copy) {
      const uint32_t* steps;
      const int64_t count = TakeListedSteps(p, n, &steps);
      for (int64_t i = 0; i < count; ++i) {
        const ParseStep step = UnpackStep(steps[i]);
        PutStep(bw, tree, path, step, InputByte(x, n));
        n += step.len;
      }
      if (bw.failed) return CodecStatus::kWriteFailed;
      if (count > 0) continue;
    }
    const ParseStep step = DecideStep(p, n, near_copy);
    PutStep(bw, tree, path, step, InputByte(x, n));
    // The steps a copy covers still test near-copy mode.
    for (int64_t s = n + 1; near_copy && s < n + step.len; ++s) {
      if (NearCopyEnds(PrepareStep(p, s), bw)) near_copy = false;
    }
    n += step.len;
    if (bw.failed) return CodecStatus::kWriteFailed;
  }
  return finish();
}

// ---- Expand pass -------------------------------------------------------------

constexpr size_t kInBlock = 65536;

struct BitReader {
  FILE* file;
  unsigned char* buf;  // [kInBlock]
  const unsigned char* next = nullptr;
  const unsigned char* end = nullptr;
  bool done = false;
  uint64_t bits = 0;   // unread bits, oldest in bit 63
  int count = 0;       // bits held in `bits`
  int padding = 0;     // of them, the zero bits supplied past the end of the source
};

// Tops up the bit buffer near the end of the input block: reads the next block,
// or supplies zero bits once the source has ended (counted in `padding`).
void RefillSlowly(BitReader& r) {
  for (;;) {
    while (r.count <= 56 && r.next < r.end) {
      r.bits |= static_cast<uint64_t>(*r.next++) << (56 - r.count);
      r.count += 8;
    }
    if (r.count > 56) return;
    if (r.done) break;
    // Keep the few unread bytes, then read the next block after them.
    const size_t left = r.end > r.next ? static_cast<size_t>(r.end - r.next) : 0;
    if (left > 0) memmove(r.buf, r.next, left);
    const size_t n = fread(r.buf + left, 1, kInBlock - left, r.file);
    ProgressAdvance(static_cast<int64_t>(n));
    if (n == 0) {
      r.done = true;
      ProgressEnd();  // the step's input is read: the indicator goes first
    }
    r.next = r.buf;
    r.end = r.buf + left + n;
    if (r.end - r.next >= 8) return;  // the caller's fast path takes it from here
  }
  while (r.count <= 56) {
    r.count += 8;
    r.padding += 8;
  }
}

// Tops up the bit buffer to at least 57 bits, eight bytes at once: the bits
// below the count are either zero or those of the bytes that follow.
inline void Refill(BitReader& r) {
  if (r.end - r.next < 8) RefillSlowly(r);
  if (r.end - r.next >= 8) {
    r.bits |= LoadOrdered64(r.next) >> r.count;
    r.next += (63 - r.count) >> 3;
    r.count |= 56;
  }
}

// True once a bit past the end of the source has been taken.
inline bool Overrun(const BitReader& r) { return r.count < r.padding; }

// Finds the leaf the next code leads to: the table takes its first eight bits at
// once, the rest (few codes have any) goes a bit at a time. Sets *prefix to the
// eight bits looked up.
inline int GetSymbol(BitReader& r, const SixPackTree& t, SixPackDecodeTable& d,
                     unsigned* prefix) {
  const unsigned first = static_cast<unsigned>(r.bits >> (64 - kDecodeBits));
  unsigned v = d.entry[first];
  if (v & kPartEntry) v = FindDecodeEntry(t, d, first);
  const int taken = static_cast<int>(v >> kDecodeNodeBits);
  r.bits <<= taken;
  r.count -= taken;
  int node = static_cast<int>(v & ((1u << kDecodeNodeBits) - 1));
  while (node <= kTreeInner) {
    if (r.count < 1) Refill(r);
    node = t.child[node][r.bits >> 63];
    r.bits <<= 1;
    --r.count;
  }
  *prefix = first;
  return node - kTreeFirstLeaf;
}

// Reads a `width`-bit field whose first bit is bit 0.
inline int GetField(BitReader& r, int width) {
  if (r.count < width) Refill(r);
  const unsigned v = static_cast<unsigned>(r.bits >> (64 - width));
  r.bits <<= width;
  r.count -= width;
  return static_cast<int>(ReverseBits(v, width));
}

// The expanded bytes follow the last window's worth of them in one buffer, so a
// copy reads its source straight behind the output; the buffer is written out and
// its last 21,903 bytes moved to the front whenever kOutBlock new bytes are in.
struct History {
  FILE* file;
  unsigned char* buf;  // [kWindowSize + kOutBlock + 2 * kMaxCopy]
  unsigned char* o = nullptr;  // where the next byte goes
  bool failed = false;
};

void WriteOut(History& h) {
  unsigned char* from = h.buf + kWindowSize;
  const size_t n = static_cast<size_t>(h.o - from);
  if (n > 0 && !h.failed && fwrite(from, 1, n, h.file) != n) h.failed = true;
  memmove(h.buf, h.o - kWindowSize, kWindowSize);
  h.o = from;
}

// Repeats the len (<= 64) bytes that begin back bytes behind the output. Their
// source ends before the output starts (back >= len), so from 16 back on it is
// copied sixteen bytes at a time; what lands past len is overwritten later.
inline void CopyBack(unsigned char* o, int back, int len) {
  const unsigned char* from = o - back;
  if (back >= 16) {
    for (int i = 0; i < len; i += 16) {
      unsigned char piece[16];
      memcpy(piece, from + i, 16);
      memcpy(o + i, piece, 16);
    }
  } else {
    for (int i = 0; i < len; ++i) o[i] = from[i];
  }
}

// The history and where it is written out. With an item pipe it is the
// worker's: kept off this thread's stack, where it would share cache lines with
// the bit reader.
struct alignas(64) PipedHistory {
  History h;
  unsigned char* flush_at;
};

// Puts a literal or a copy into the history, writing it out when a block is full.
inline void PutToHistory(PipedHistory& out, uint32_t item) {
  History& h = out.h;
  const unsigned len = item & 0xFF;
  if (len == 0) {
    *h.o++ = static_cast<unsigned char>(item >> 8);
  } else {
    CopyBack(h.o, static_cast<int>(item >> 8), static_cast<int>(len));
    h.o += len;
  }
  if (h.o >= out.flush_at) WriteOut(h);
}

size_t ApplyItemsToHistory(void* output, const uint32_t* items, size_t count) {
  PipedHistory& out = *static_cast<PipedHistory*>(output);
  for (size_t i = 0; i < count; ++i) {
    PutToHistory(out, items[i]);
    if (out.h.failed) return i;
  }
  return count;
}

CodecStatus ExpandPass(SixPackTree& tree, FILE* src, FILE* dst) {
  PassBlock window(kWindowSize + kOutBlock + 2 * kMaxCopy);
  PassBlock in_buf(kInBlock);
  PassBlock table_block(sizeof(SixPackDecodeTable));
  if (!window.p || !in_buf.p || !table_block.p) {
    Say("Error allocating memory\n");
    return CodecStatus::kFailed;
  }
  SixPackDecodeTable& table = *static_cast<SixPackDecodeTable*>(table_block.p);
  std::unique_ptr<PipedHistory> held(new (std::nothrow) PipedHistory{{dst, nullptr}, nullptr});
  if (!held) {
    Say("Error allocating memory\n");
    return CodecStatus::kFailed;
  }
  PipedHistory& out = *held;
  History& h = out.h;
  h.buf = static_cast<unsigned char*>(window.p);
  memset(h.buf, 0, kWindowSize);  // the window starts as zero bytes
  h.o = h.buf + kWindowSize;
  out.flush_at = h.o + kOutBlock;
  InitSixPackTree(tree);
  BuildDecodeTable(tree, table);
  // A large stream's output is rebuilt by a worker from the decoded items.
  ItemPipe* pipe = PipePays(src) ? OpenItemPipe(ApplyItemsToHistory, &out) : nullptr;

  BitReader br{src, static_cast<unsigned char*>(in_buf.p)};
  SixPackPath path;
  CodecStatus status = CodecStatus::kOk;
  while (pipe ? !PipeFailed(pipe) : !h.failed) {  // a failed write ends the pass early
    if (br.count < 57) Refill(br);
    unsigned prefix;
    const int s = GetSymbol(br, tree, table, &prefix);
    if (Overrun(br)) {
      status = CodecStatus::kTruncated;
      break;
    }
    CountSixPackSymbol(tree, table, path, s, prefix);
    if (s == kEndSymbol) break;
    uint32_t item = LiteralItem(static_cast<unsigned>(s));
    if (s > kEndSymbol) {
      const int r = (s - kFirstCopySymbol) / kLengthsPerRange;
      const int len = s - (kFirstCopySymbol - kMinCopy) - kLengthsPerRange * r;
      const int field = GetField(br, kRangeWidth[r]);
      if (Overrun(br)) {
        status = CodecStatus::kTruncated;
        break;
      }
      // At most 16383 + 64 + 5456 = 21903 back: inside the history.
      const int back = field + len + kRanges.base[r];
      item = CopyItem(static_cast<unsigned>(len), static_cast<unsigned>(back));
    }
    if (pipe) {
      PutItem(pipe, item);
    } else {
      PutToHistory(out, item);
    }
  }
  // A write that failed with an item ended the pass in order there, before the
  // next item (and so before any end of the source).
  if (pipe && CloseItemPipe(pipe) != kNoItem) status = CodecStatus::kWriteFailed;
  WriteOut(h);
  if (h.failed && status == CodecStatus::kOk) status = CodecStatus::kWriteFailed;
  return status;
}

CodecStatus RunStream(bool compress, FILE* src, FILE* dst) {
  TreeHolder tree;
  if (!tree.tree) {
    Say("Out of memory error while SIXPACKing\n");
    return CodecStatus::kFailed;
  }
  return compress ? CompressPass(*tree.tree, src, dst) : ExpandPass(*tree.tree, src, dst);
}

}  // namespace

CodecStatus SixPackCompressStream(CodecCall&, FILE* src, FILE* dst) {
  return RunStream(true, src, dst);
}

CodecStatus SixPackExpandStream(CodecCall&, FILE* src, FILE* dst) {
  return RunStream(false, src, dst);
}

CodecStatus SixPackFinish(CodecStatus pass, bool written, const char*, const char* dst) {
  if (pass == CodecStatus::kWriteFailed || !written) {
    Say("Error: Cannot write %s\n", External(dst));
  }
  if (pass == CodecStatus::kTruncated) {
    SayError(" UNEXPECTED END OF FILE\n");
    return CodecStatus::kFatal;
  }
  return pass == CodecStatus::kOk && written ? CodecStatus::kOk : CodecStatus::kFailed;
}

}  // namespace moxta
