// LZHUF's expander fed arbitrary bytes: a stream without "QV" gives nothing, a
// stream cut inside its size field fails, and any other stream gives its stated
// size, or up to 59 bytes more (a copy is written whole). The size field is cut
// to 64 KiB so that a stream claiming gigabytes stays cheap. The ring keeps what
// earlier inputs left in it, as it does in the programs.
#include <stdio.h>

#include <vector>

#include "fuzz/fuzz_util.h"
#include "methods/lzhuf.h"

namespace {

constexpr size_t kHeaderSize = 6;
constexpr uint32_t kSizeMask = (1u << 16) - 1;
constexpr uint32_t kMaxOvershoot = 59;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  QuietStdout();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> stream(data, data + size);
  uint32_t stated = 0;
  if (size >= kHeaderSize) {
    for (int i = 3; i >= 0; --i) stated = (stated << 8) | stream[2 + i];
    stated &= kSizeMask;
    for (int i = 0; i < 4; ++i) stream[2 + i] = static_cast<uint8_t>(stated >> (8 * i));
  }
  FILE* in = MemStream(stream.data(), stream.size());
  FILE* out = MemStream(nullptr, 0);
  int status = LzhufExpandStream(in, out);
  std::string bytes = StreamContents(out);
  fclose(out);
  fclose(in);
  const bool id_ok = size >= 2 && data[0] == 'Q' && data[1] == 'V';
  if (!id_ok) {
    if (status != kLzhufBadId || !bytes.empty()) Finding("a bad identifier must give nothing");
  } else if (size < kHeaderSize) {
    if (status != kLzhufCantRead) Finding("a stream cut inside its size field must fail");
  } else {
    if (status != kLzhufOk) Finding("unexpected expand status");
    if (bytes.size() < stated || bytes.size() > stated + kMaxOvershoot) {
      Finding("expanded size differs from the stated size");
    }
  }
  return 0;
}
