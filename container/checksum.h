// SPDX-License-Identifier: MIT
// The 32-bit position-weighted byte sum that the archive format calls "CRC".
#pragma once

#include <stdio.h>

#include <cstdint>

namespace moxta {

// Advances `counter` (0..23) and adds `byte` shifted by the count of its position.
uint32_t ChecksumStep(uint32_t sum, unsigned char byte, int& counter);

// Continues `sum` (and `counter`, as ChecksumStep keeps it) over `n` bytes.
uint32_t BlockChecksum(uint32_t sum, const unsigned char* data, size_t n, int& counter);

// Checksum of every byte from the stream's current position to its end; leaves
// the stream at its end and open. A read error ends the sum like the end of file.
uint32_t StreamChecksum(FILE* stream);

// Checksum of the whole named file. When the file can't be opened, prints the
// three-line "Fatal Error: ..." message on standard output and returns 0.
uint32_t FileChecksum(const char* path);

}  // namespace moxta
