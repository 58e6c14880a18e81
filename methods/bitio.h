// SPDX-License-Identifier: MIT
// Bit strings, most significant bit first, over the buffered byte readers and
// writers: the writer and reader the Huffman codecs share. The layout is fixed
// by the streams, not by the host: nothing here depends on its byte order.
#pragma once

#include <cstdint>

#include "methods/byteio.h"
#include "methods/match.h"

namespace moxta {

// Longest code BitWriter takes in one piece.
constexpr int kMaxPutBits = 56;

struct BitWriter {
  ByteWriter* out;
  uint64_t acc = 0;  // the low `bits` bits are pending, oldest highest
  int bits = 0;
  uint32_t bytes_written = 0;  // whole bytes handed to `out`
};

// Appends the `n` low bits of `code` (n <= kMaxPutBits), most significant first.
inline void PutBits(BitWriter& w, uint64_t code, int n) {
  w.acc = (w.acc << n) | code;
  w.bits += n;
  while (w.bits >= 8) {
    w.bits -= 8;
    WriteByte(*w.out, static_cast<unsigned char>(w.acc >> w.bits));
    ++w.bytes_written;
  }
}

// Writes the last part byte, padded with zero bits.
inline void FinishBits(BitWriter& w) {
  if (w.bits > 0) {
    WriteByte(*w.out, static_cast<unsigned char>(w.acc << (8 - w.bits)));
    ++w.bytes_written;
    w.bits = 0;
  }
}

struct BitReader {
  ByteReader* in;
  uint64_t acc = 0;  // pending bits, the next one in bit 63
  int bits = 0;
  int padding = 0;      // zero bits put after the source's end (FillPadded)
  bool ended = false;   // the source is exhausted
  bool failed = false;  // the source had a read error
};

// Tops the reader up with whole bytes while there is room; false when no bit
// at all is left.
inline bool FillBits(BitReader& r) {
  while (r.bits <= 56) {
    int b = ReadByte(*r.in);
    if (b < 0) break;
    r.acc |= static_cast<uint64_t>(b) << (56 - r.bits);
    r.bits += 8;
  }
  return r.bits > 0;
}

// FillPadded's way near the end of the reader's block or of the source.
void FillPaddedSlowly(BitReader& r);

// Tops the reader up to 57..64 pending bits, with zero bytes once the source
// has ended (counted in `padding`; a read error also sets `failed`).
inline void FillPadded(BitReader& r) {
  ByteReader& in = *r.in;
  if (r.bits <= 64 - 8 && in.end - in.pos >= 8) {
    // As many whole bytes as fit, at once, while the reader's block holds eight.
    const int n = (64 - r.bits) >> 3;
    const uint64_t word = LoadOrdered64(in.buf + in.pos) & (~uint64_t{0} << (64 - 8 * n));
    r.acc |= word >> r.bits;
    r.bits += 8 * n;
    in.pos += static_cast<size_t>(n);
    return;
  }
  FillPaddedSlowly(r);
}

// Zero bits taken so far past the end of the source: the padding sits at the
// bottom of the pending bits, so whatever of it is no longer pending was taken.
inline int PaddingTaken(const BitReader& r) {
  return r.padding > r.bits ? r.padding - r.bits : 0;
}

// Takes the next `n` bits (1 <= n <= 8), topping up with zero bits past the end.
inline unsigned TakeBits(BitReader& r, int n) {
  if (r.bits < n) FillPadded(r);
  unsigned v = static_cast<unsigned>(r.acc >> (64 - n));
  r.acc <<= n;
  r.bits -= n;
  return v;
}

}  // namespace moxta
