// LZHUF's expander fed arbitrary bytes, through the registry with fatal errors
// returning: "BAD file ID" streams give an empty file, a stream cut inside its
// size field fails, and any other stream gives its stated size, or up to 59
// bytes more (a copy is written whole). The size field is cut to 1 MiB so that a
// stream claiming gigabytes stays cheap.
#include <string.h>

#include <string>
#include <vector>

#include "fuzz/fuzz_util.h"
#include "methods/registry.h"
#include "platform/livefiles.h"

namespace {

constexpr size_t kHeaderSize = 6;
constexpr uint32_t kSizeMask = (1u << 20) - 1;
constexpr uint32_t kMaxOvershoot = 59;

std::string dir;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  QuietStdout();
  SetFatalErrorsReturn(true);
  dir = MakeScratchDir();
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
  const std::string src = dir + "/in", dst = dir + "/out";
  WriteWholeFile(src, stream.data(), stream.size());
  int status = RunMethod(1, 0, src.c_str(), dst.c_str());
  bool exists = false;
  std::string out = ReadWholeFile(dst, &exists);
  if (!exists) Finding("no destination file");
  const bool id_ok = size >= 2 && data[0] == 'Q' && data[1] == 'V';
  if (!id_ok) {
    if (status != 0 || !out.empty()) Finding("a bad identifier must give an empty file");
  } else if (size < kHeaderSize) {
    if (status == 0) Finding("a stream cut inside its size field must fail");
  } else {
    if (status != 0) Finding("unexpected expand status");
    if (out.size() < stated || out.size() > stated + kMaxOvershoot) {
      Finding("expanded size differs from the stated size");
    }
  }
  return 0;
}
