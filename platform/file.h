// A small holder for stdio streams that closes them on every path.
#pragma once

#include <stdio.h>

#include <cstdint>

// Owns one FILE*; closes it when it goes out of scope. Files being written are
// closed through CloseChecked so that a failed close is seen.
// Opens `path` like fopen, but refuses a directory (as DOS does), in every mode.
FILE* OpenStream(const char* path, const char* mode);

struct OpenFile {
  FILE* f = nullptr;

  OpenFile() = default;
  explicit OpenFile(FILE* file) : f(file) {}
  OpenFile(const char* path, const char* mode) : f(OpenStream(path, mode)) {}
  ~OpenFile() {
    if (f) fclose(f);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  explicit operator bool() const { return f != nullptr; }
};

// Closes the stream now; returns false when the close, or a write before it
// (the stream's error indicator), failed. The holder is empty afterwards.
bool CloseChecked(OpenFile& file);

// Closes the stream now without looking at the result.
void CloseQuietly(OpenFile& file);

// 64-bit seek and tell.
bool SeekTo(FILE* f, int64_t offset, int whence);
int64_t TellPos(FILE* f);
