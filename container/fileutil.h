// SPDX-License-Identifier: MIT
// Small file operations shared by the container and the command flows.
#pragma once

#include <stdio.h>

#include <cstdint>
#include <string>

#include "platform/file.h"  // FileExists

namespace moxta {

// Takes the next temporary name "%ld.tmp" from the process-wide counter, which
// then advances modulo 1000000. Names that something in the current directory
// already holds (a file, a directory, a link, even a dangling one) and names the
// run took before are passed over; the file itself is made, exclusively, by the
// first step that writes it (platform/tempfiles.h). Returns "" when no name is
// free.
std::string NextTempName();

// Sets the process-wide temporary-name counter (for tests).
void SetTempCounter(int32_t value);

// Length of the open stream's file; the stream's position is left as it was.
int64_t FileLength(FILE* stream);

// Length of the named file, opened for reading. When that fails, prints
// "Error: Cannot open %s\n" with the path and returns 0.
int64_t FileLengthByName(const char* path);

// Sets `count` bytes to zero; a count of 0 or less does nothing.
void ZeroFill(void* buffer, int32_t count);

}  // namespace moxta
