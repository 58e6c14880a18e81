// KezRLE's expander fed arbitrary bytes: status 0 or 1 (premature end), and no
// more than 255 output bytes per input item.
#include <stdio.h>

#include "fuzz/fuzz_util.h"
#include "methods/kezrle.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  QuietStdout();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* in = MemStream(data, size);
  FILE* out = MemStream(nullptr, 0);
  int status = KezRleExpandStream(in, out);
  std::string bytes = StreamContents(out);
  fclose(out);
  fclose(in);
  if (status != 0 && status != 1) Finding("unexpected expand status");
  if (bytes.size() > size * 255 / 3 + size) Finding("more output than the records allow");
  return 0;
}
