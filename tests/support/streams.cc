// SPDX-License-Identifier: MIT
#include "tests/support/streams.h"

#include <string.h>
#include <sys/types.h>

#include <algorithm>

// Puts bytes behind a FILE*, either in a temporary file or, with OpenMemoryFile, through callbacks
// that work directly on the caller's MemoryFile, which must therefore outlive the stream.
FILE* StreamWith(const std::string& bytes) {
  FILE* f = tmpfile();
  if (f) {
    fwrite(bytes.data(), 1, bytes.size(), f);
    rewind(f);
  }
  return f;
}

std::string StreamBytes(FILE* f) {
  std::string s;
  rewind(f);
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  return s;
}

FILE* OpenMemoryFile(MemoryFile* m, const char* mode) {
  cookie_io_functions_t io = {};
  io.read = [](void* c, char* buf, size_t size) -> ssize_t {
    MemoryFile* m = static_cast<MemoryFile*>(c);
    if (m->pos >= m->readable) return -1;
    const size_t end = std::min(m->data.size(), m->readable);
    // A seek may have left `pos` past `end`; the inner min keeps the subtraction from wrapping,
    // and n = 0 then means end of file. With 10 bytes of data and `readable` 4, the first read
    // gives at most 4.
    const size_t n = std::min(size, end - std::min(m->pos, end));
    memcpy(buf, m->data.data() + m->pos, n);
    m->pos += n;
    return static_cast<ssize_t>(n);
  };
  io.write = [](void* c, const char* buf, size_t size) -> ssize_t {
    MemoryFile* m = static_cast<MemoryFile*>(c);
    if (m->data.size() + size > m->limit) return -1;
    // Appends wherever `pos` stands and does not move it.
    m->data.append(buf, size);
    return static_cast<ssize_t>(size);
  };
  io.seek = [](void* c, off64_t* offset, int whence) -> int {
    MemoryFile* m = static_cast<MemoryFile*>(c);
    const off64_t base = whence == SEEK_END   ? static_cast<off64_t>(m->data.size())
                         : whence == SEEK_CUR ? static_cast<off64_t>(m->pos)
                                              : 0;
    m->pos = static_cast<size_t>(base + *offset);
    *offset = static_cast<off64_t>(m->pos);
    return 0;
  };
  // stdio buffers the stream, so written bytes are sure to be in `data` only after a flush or
  // fclose.
  return fopencookie(m, mode, io);
}
