// SPDX-License-Identifier: MIT
// A small holder for stdio streams that closes them on every path, and the one
// place where the programs open files.
#pragma once

#include <stdio.h>

#include <cstdint>

#include "platform/native.h"

namespace moxta {

// The streams opened with "wb" that a signal must remove, by stream (a
// session's own, see platform/session.h).
constexpr int kWrittenStreams = 16;
struct WrittenStreams {
  struct Entry {
    FILE* f = nullptr;
    int slot = -1;
  };
  Entry entry[kWrittenStreams];
};

// Opens `path` in an fopen mode ("rb", "r+b", "wb", "ab"), never blocking and
// never writing through a link:
// - reading ("rb", "r+b"): only a regular file (a directory, FIFO, device or
//   socket fails as if missing); "rb" opens it for reading only;
// - "wb" with a bare name (the current directory, where members go): a regular
//   file with no other link is truncated; a symbolic link, a file with other
//   hard links, a FIFO, socket or device under the name is removed and a new
//   regular file made in its place, exclusively; a directory fails. A path with
//   a directory part is opened as named (a device such as /dev/null works), but
//   a FIFO without a reader fails instead of blocking. Until the stream is
//   closed the file is removed if a signal ends the run (devices excepted);
// - "ab": appends to a regular file, or makes a new one exclusively;
// - a name the run took for a temporary file reaches only the file the run
//   made there (see tempfiles.h).
// Returns nullptr with errno set on failure.
FILE* OpenStream(const char* path, const char* mode);

// Owns one FILE*; closes it when it goes out of scope. Files being written are
// closed through CloseChecked so that a failed close is seen.
struct OpenFile {
  FILE* f = nullptr;

  OpenFile() = default;
  explicit OpenFile(FILE* file) : f(file) {}
  OpenFile(const char* path, const char* mode) : f(OpenStream(path, mode)) {}
  ~OpenFile();
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  explicit operator bool() const { return f != nullptr; }
};

// Closes the stream now; returns false when the close, or a write before it
// (the stream's error indicator), failed. The holder is empty afterwards.
bool CloseChecked(OpenFile& file);

// Closes the stream now without looking at the result.
void CloseQuietly(OpenFile& file);

// 1 when the file can be opened for reading ("rb"), else 0. Prints nothing.
int FileExists(const char* path);

// Identity of the open stream's file (see native.h). False when the system
// can't tell.
inline bool StreamIdentity(FILE* f, FileId* id) { return FdIdentity(fileno(f), id); }

// Length of the open stream's file (fstat), or 0 when it can't be told.
int64_t FileLengthOf(FILE* f);

// 64-bit seek and tell.
bool SeekTo(FILE* f, int64_t offset, int whence);
int64_t TellPos(FILE* f);

// The bytes from the stream's position to its end when the stream can seek (a
// file or memory), else -1; the position stays where it was.
int64_t BytesLeft(FILE* f);

// True when the stream is a regular file with at least `bytes` from its
// current position on: work on it may be shared with worker threads.
bool LargeRegularFile(FILE* f, int64_t bytes);

}  // namespace moxta
