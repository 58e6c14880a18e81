// SPDX-License-Identifier: MIT
// KezRLE's expander fed arbitrary bytes: kOk or kFailed (premature end), and no
// more than 255 output bytes per input item.
#include <stdio.h>

#include "fuzz/fuzz_util.h"
#include "methods/kezrle.h"

using namespace moxta;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  QuietStdout();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* in = MemStream(data, size);
  FILE* out = MemStream(nullptr, 0);
  CodecCall call;
  CodecStatus status = KezRleExpandStream(call, in, out);
  std::string bytes = StreamContents(out);
  fclose(out);
  fclose(in);
  if (status != CodecStatus::kOk && status != CodecStatus::kFailed) {
    Finding("unexpected expand status");
  }
  if (bytes.size() > size * 255 / 3 + size) Finding("more output than the records allow");
  return 0;
}
