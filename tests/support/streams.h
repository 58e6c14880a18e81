// SPDX-License-Identifier: MIT
// Byte strings as stdio streams, for the tests that run a codec pass on them.
#pragma once

#include <stdio.h>

#include <cstdint>
#include <string>

// A temporary stream holding `bytes`, at its start; fclose removes it.
FILE* StreamWith(const std::string& bytes);

// Everything the stream holds, from its start (the position is left at its end).
std::string StreamBytes(FILE* f);

// Bytes in memory as a stdio stream that is no file: reads take `data` from
// `pos` on and fail once `readable` bytes are read, writes append to `data`
// and fail when they would pass `limit` bytes, and it seeks.
struct MemoryFile {
  std::string data;
  size_t pos = 0;
  size_t limit = SIZE_MAX;
  size_t readable = SIZE_MAX;
};
FILE* OpenMemoryFile(MemoryFile* m, const char* mode);
