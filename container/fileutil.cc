// SPDX-License-Identifier: MIT
#include "container/fileutil.h"

#include <string.h>

#include "platform/file.h"
#include "platform/tempfiles.h"
#include "platform/message.h"

namespace moxta {

// Small wrappers over the platform layer; lengths are found by seeking, so they hold only for
// seekable streams.
std::string NextTempName() { return TakeTempName(); }

void SetTempCounter(int32_t value) { SetTempCounterValue(value); }

int64_t FileLength(FILE* stream) {
  int64_t here = TellPos(stream);
  SeekTo(stream, 0, SEEK_END);
  int64_t length = TellPos(stream);
  SeekTo(stream, here, SEEK_SET);
  return length;
}

int64_t FileLengthByName(const char* path) {
  OpenFile file(path, "rb");
  if (!file) {
    Say("Error: Cannot open %s\n", External(path));
    return 0;
  }
  return FileLength(file.f);
}

void ZeroFill(void* buffer, int32_t count) {
  // The test precedes the cast because a count of -1 would become a huge size_t and memset would
  // run far past the buffer.
  if (count > 0) memset(buffer, 0, static_cast<size_t>(count));
}

}  // namespace moxta
