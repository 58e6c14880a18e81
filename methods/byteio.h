// SPDX-License-Identifier: MIT
// Buffered byte readers and writers for the codecs: one block read or written per
// kIoBlock bytes instead of a library call per byte.
#pragma once

#include <stdio.h>

#include <cstddef>
#include <cstdint>

namespace moxta {

constexpr size_t kIoBlock = 16384;

// The block a reader or writer works in: its own, or one the caller lends (for
// larger reads and writes, or bytes kept in memory).
struct ByteBlock {
  unsigned char* buf;
  size_t size;  // bytes of buf
  unsigned char own[kIoBlock];

  ByteBlock(unsigned char* block, size_t block_size)
      : buf(block ? block : own), size(block ? block_size : kIoBlock) {}
  ByteBlock(const ByteBlock&) = delete;
  ByteBlock& operator=(const ByteBlock&) = delete;
};

// Reads a stream from its current position. ReadByte returns 0..255, or -1 at the
// end of the stream or after a read error (a read error counts as the end). For
// bytes already in a lent block, set `end` and `done`: no stream is read then.
struct ByteReader : ByteBlock {
  FILE* file;
  size_t pos = 0;
  size_t end = 0;
  bool done = false;

  explicit ByteReader(FILE* f, unsigned char* block = nullptr, size_t block_size = 0)
      : ByteBlock(block, block_size), file(f) {}
};

int RefillAndRead(ByteReader& r);

inline int ReadByte(ByteReader& r) {
  if (r.pos < r.end) return r.buf[r.pos++];
  return RefillAndRead(r);
}

// Forgets what is buffered, so that the next read starts at the stream's current
// position (call after seeking the underlying stream).
void ResetReader(ByteReader& r);

// Writes to a stream. A failed write sets `failed` and drops the rest; the caller
// checks `failed` (or FlushWriter's result) where it reports write errors. A
// writer without a stream only gathers bytes in its block, which must hold all
// that comes.
struct ByteWriter : ByteBlock {
  FILE* file;
  size_t used = 0;
  bool failed = false;

  explicit ByteWriter(FILE* f, unsigned char* block = nullptr, size_t block_size = 0)
      : ByteBlock(block, block_size), file(f) {}
};

// Writes the buffered bytes to the stream; returns false when this or any earlier
// write failed.
bool FlushWriter(ByteWriter& w);

inline void WriteByte(ByteWriter& w, unsigned char b) {
  if (w.used == w.size) FlushWriter(w);
  w.buf[w.used++] = b;
}

}  // namespace moxta
