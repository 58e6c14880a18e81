// KezRLE-2's expander fed arbitrary bytes: status 0 or 1 (premature end), and no
// more than 254 output bytes per record.
#include <stdio.h>

#include "fuzz/fuzz_util.h"
#include "methods/kezrle2.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  QuietStdout();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* in = MemStream(data, size);
  FILE* out = MemStream(nullptr, 0);
  int status = KezRle2ExpandStream(in, out);
  std::string bytes = StreamContents(out);
  fclose(out);
  fclose(in);
  if (status != 0 && status != 1) Finding("unexpected expand status");
  if (bytes.size() > size * 254 / 3 + size) Finding("more output than the records allow");
  return 0;
}
