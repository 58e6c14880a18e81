// SPDX-License-Identifier: MIT
// glibc's custom streams; other C libraries get no memory streams.
#include "platform/memstream.h"

#include <string.h>
#include <sys/types.h>

#include <new>

namespace moxta {

#if defined(__GLIBC__)

namespace {

struct Source {
  const char* data;
  size_t size;
  size_t at;
};

ssize_t ReadSource(void* cookie, char* buf, size_t size) {
  Source* s = static_cast<Source*>(cookie);
  const size_t left = s->size - s->at;
  const size_t n = size < left ? size : left;
  memcpy(buf, s->data + s->at, n);
  s->at += n;
  return static_cast<ssize_t>(n);
}

int SeekSource(void* cookie, off64_t* offset, int whence) {
  Source* s = static_cast<Source*>(cookie);
  off64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<off64_t>(s->at)
                                                             : static_cast<off64_t>(s->size);
  const off64_t target = base + *offset;
  if (target < 0 || target > static_cast<off64_t>(s->size)) return -1;
  s->at = static_cast<size_t>(target);
  *offset = target;
  return 0;
}

int CloseSource(void* cookie) {
  delete static_cast<Source*>(cookie);
  return 0;
}

ssize_t WriteSink(void* cookie, const char* buf, size_t size) {
  MemorySink* sink = static_cast<MemorySink*>(cookie);
  if (size > sink->limit - sink->bytes.size()) {
    sink->overflow = true;
    return -1;
  }
  const size_t needed = sink->bytes.size() + size;
  if (needed > sink->bytes.capacity()) {
    // Grown by doubling, but never past the limit: memory stays bounded by it.
    const size_t doubled = 2 * sink->bytes.capacity();
    sink->bytes.reserve(doubled < needed ? needed : doubled < sink->limit ? doubled : sink->limit);
  }
  sink->bytes.append(buf, size);
  return static_cast<ssize_t>(size);
}

}  // namespace

bool HaveMemoryStreams() { return true; }

FILE* OpenMemoryReader(const void* data, size_t size) {
  Source* s = new (std::nothrow) Source{static_cast<const char*>(data), size, 0};
  if (!s) return nullptr;
  cookie_io_functions_t io = {ReadSource, nullptr, SeekSource, CloseSource};
  FILE* f = fopencookie(s, "rb", io);
  if (!f) delete s;
  return f;
}

FILE* OpenMemoryWriter(MemorySink* sink) {
  if (sink->bytes.size() > sink->limit) return nullptr;
  cookie_io_functions_t io = {nullptr, WriteSink, nullptr, nullptr};
  // Both keep the C library's small default buffer. Unbuffered, a reader
  // makes every read flush all line-buffered streams first, and glibc's
  // unbuffered writer was seen to read past the bytes it was given once the
  // sink refused some.
  return fopencookie(sink, "wb", io);
}

#else

bool HaveMemoryStreams() { return false; }
FILE* OpenMemoryReader(const void*, size_t) { return nullptr; }
FILE* OpenMemoryWriter(MemorySink*) { return nullptr; }

#endif

}  // namespace moxta
