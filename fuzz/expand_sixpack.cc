// SPDX-License-Identifier: MIT
// SixPack's expander fed arbitrary bytes: it must stay inside its window and
// tables, end on every input, and give the same result twice (each pass starts
// afresh).
#include <stdio.h>

#include "fuzz/fuzz_util.h"
#include "methods/sixpack.h"

using namespace moxta;

namespace {

// Every symbol takes at least one bit and writes at most 64 bytes.
constexpr size_t kMaxBytesPerBit = 64;

CodecStatus Expand(const uint8_t* data, size_t size, std::string* out) {
  FILE* in = MemStream(data, size);
  FILE* dst = MemStream(nullptr, 0);
  CodecCall call;
  CodecStatus status = SixPackExpandStream(call, in, dst);
  *out = StreamContents(dst);
  fclose(dst);
  fclose(in);
  return status;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  QuietStdout();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string first, second;
  CodecStatus status = Expand(data, size, &first);
  if (status != CodecStatus::kOk && status != CodecStatus::kTruncated) {
    Finding("unexpected expand status");
  }
  if (first.size() > size * 8 * kMaxBytesPerBit) Finding("more output than the bits allow");
  if (Expand(data, size, &second) != status || second != first) {
    Finding("a second expansion of the same stream differs");
  }
  return 0;
}
