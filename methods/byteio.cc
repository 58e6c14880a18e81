// SPDX-License-Identifier: MIT
#include "methods/byteio.h"

#include "platform/progress.h"

namespace moxta {

int RefillAndRead(ByteReader& r) {
  if (r.done) return -1;
  r.pos = 0;
  r.end = fread(r.buf, 1, r.size, r.file);
  if (r.end == 0) {
    // The step's input is read: its indicator goes before any closing message.
    ProgressEnd();
    r.done = true;
    return -1;
  }
  ProgressAdvance(static_cast<int64_t>(r.end));
  return r.buf[r.pos++];
}

void ResetReader(ByteReader& r) {
  r.pos = 0;
  r.end = 0;
  r.done = false;
}

bool FlushWriter(ByteWriter& w) {
  if (!w.file) return !w.failed;  // gathering in memory
  if (w.used > 0 && !w.failed) {
    if (fwrite(w.buf, 1, w.used, w.file) != w.used) w.failed = true;
  }
  w.used = 0;
  return !w.failed;
}

}  // namespace moxta
