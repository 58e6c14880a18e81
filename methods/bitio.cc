// SPDX-License-Identifier: MIT
#include "methods/bitio.h"

namespace moxta {

// Loads one byte at a time until over 56 bits are pending, never reading again once the source
// ends.
void FillPaddedSlowly(BitReader& r) {
  while (r.bits <= 64 - 8) {
    int c = r.ended ? -1 : ReadByte(*r.in);
    if (c < 0) {
      if (!r.ended && ferror(r.in->file)) r.failed = true;
      r.ended = true;
      r.padding += 8;
      c = 0;
    }
    // With 10 bits pending the shift is 46, placing the byte right below them.
    r.acc |= static_cast<uint64_t>(c) << (64 - 8 - r.bits);
    r.bits += 8;
  }
}

}  // namespace moxta
