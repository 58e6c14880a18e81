// SPDX-License-Identifier: MIT
#include "methods/bitio.h"

namespace moxta {

namespace {

// Eight bytes as one number, the first byte most significant.
inline uint64_t LoadBigEndian(const unsigned char* p) {
  uint64_t v = 0;
  for (int k = 0; k < 8; ++k) v = (v << 8) | p[k];  // one load and a byte swap
  return v;
}

}  // namespace

void FillPadded(BitReader& r) {
  ByteReader& in = *r.in;
  if (r.bits <= 64 - 8 && in.end - in.pos >= 8) {
    // As many whole bytes as fit, at once, while the reader's block holds eight.
    const int n = (64 - r.bits) >> 3;
    const uint64_t word = LoadBigEndian(in.buf + in.pos) & (~uint64_t{0} << (64 - 8 * n));
    r.acc |= word >> r.bits;
    r.bits += 8 * n;
    in.pos += static_cast<size_t>(n);
    return;
  }
  while (r.bits <= 64 - 8) {
    int c = r.ended ? -1 : ReadByte(*r.in);
    if (c < 0) {
      if (!r.ended && ferror(r.in->file)) r.failed = true;
      r.ended = true;
      r.padding += 8;
      c = 0;
    }
    r.acc |= static_cast<uint64_t>(c) << (64 - 8 - r.bits);
    r.bits += 8;
  }
}

}  // namespace moxta
