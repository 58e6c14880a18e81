// SPDX-License-Identifier: MIT
// Round trip of one codec (FUZZ_METHOD) through the registry: compress the input,
// expand the result, and get the input back byte for byte. The fuzzer process
// makes many calls in a row, so a codec that keeps state between calls (LZHUF's
// ring) is checked against streams that depend on earlier calls, and its streams
// are expanded once more from the state a fresh process starts in.
#include <string>

#include "fuzz/fuzz_util.h"
#include "methods/lzhuf.h"
#include "methods/registry.h"

using namespace moxta;

namespace {

std::string dir;

void ExpectInputBack(const std::string& packed, const std::string& back, const uint8_t* data,
                     size_t size) {
  if (RunMethod(FUZZ_METHOD, MethodDirection::kExpand, packed.c_str(), back.c_str()) !=
      CodecStatus::kOk) {
    Finding("expand failed");
  }
  bool exists = false;
  std::string out = ReadWholeFile(back, &exists);
  if (!exists) Finding("no expanded file");
  if (out.size() != size ||
      (size > 0 && out.compare(0, size, reinterpret_cast<const char*>(data), size) != 0)) {
    Finding("round trip does not give the input back");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  QuietStdout();
  dir = MakeScratchDir();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string plain = dir + "/plain", packed = dir + "/packed", back = dir + "/back";
  WriteWholeFile(plain, data, size);
  if (RunMethod(FUZZ_METHOD, MethodDirection::kCompress, plain.c_str(), packed.c_str()) !=
      CodecStatus::kOk) {
    Finding("compress failed");
  }
  ExpectInputBack(packed, back, data, size);
#if FUZZ_METHOD == 1
  CodecCall lzhuf = CallFor(1);
  // A sound stream never takes a bit past its end.
  if (LzhufPaddingBitsTaken(lzhuf) != 0) Finding("expansion read past the end of the stream");
  // A stream made after any history expands by itself: an archive is expanded
  // by a fresh process. (The next input is then compressed after this history.)
  LzhufResetTables(lzhuf);
  ExpectInputBack(packed, back, data, size);
#endif
  return 0;
}
