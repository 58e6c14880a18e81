// SPDX-License-Identifier: MIT
// LZHUF's expander fed arbitrary bytes: a stream without "QV" gives nothing, a
// stream cut inside its size field fails, and any other stream gives its stated
// size (or up to 59 bytes more: a copy is written whole), or fails with fewer
// bytes when its bits run out more than 16 bits early. Whatever the size field
// claims, the output stays within six bytes per bit taken. The ring keeps what
// earlier inputs left in it, as it does in the programs.
#include <stdio.h>

#include "fuzz/fuzz_util.h"
#include "methods/lzhuf.h"
#include "methods/registry.h"

using namespace moxta;

namespace {

constexpr size_t kHeaderSize = 6;
constexpr uint32_t kMaxOvershoot = 59;
constexpr uint64_t kMaxPaddingBits = 16;
// An item takes at least one bit; a literal gives one byte, a match at most 60
// bytes for at least ten bits.
constexpr uint64_t kMostBytesPerBit = 6;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  QuietStdout();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint32_t stated = 0;
  if (size >= kHeaderSize) {
    for (int i = 3; i >= 0; --i) stated = (stated << 8) | data[2 + i];
  }
  FILE* in = MemStream(data, size);
  FILE* out = MemStream(nullptr, 0);
  CodecCall call = CallFor(1);
  CodecStatus status = LzhufExpandStream(call, in, out);
  std::string bytes = StreamContents(out);
  fclose(out);
  fclose(in);
  const bool id_ok = size >= 2 && data[0] == 'Q' && data[1] == 'V';
  if (!id_ok) {
    if (status != CodecStatus::kNotStream || !bytes.empty()) {
      Finding("a bad identifier must give nothing");
    }
  } else if (size < kHeaderSize) {
    if (status != CodecStatus::kReadFailed) Finding("a stream cut inside its size field must fail");
  } else {
    const uint64_t bits = 8 * (size - kHeaderSize) + kMaxPaddingBits;
    if (bytes.size() > kMostBytesPerBit * bits) Finding("more output than the bits can carry");
    if (status == CodecStatus::kOk) {
      if (bytes.size() < stated || bytes.size() > uint64_t{stated} + kMaxOvershoot) {
        Finding("expanded size differs from the stated size");
      }
      if (LzhufPaddingBitsTaken(call) > static_cast<int>(kMaxPaddingBits)) {
        Finding("more than 16 zero bits taken past the end");
      }
    } else if (status != CodecStatus::kReadFailed || bytes.size() >= stated) {
      Finding("unexpected expand status");
    }
  }
  return 0;
}
