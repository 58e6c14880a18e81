// SPDX-License-Identifier: MIT
// Streams over memory, so that a small member or file can go through a codec's
// stream pass without a temporary file. Where the system's C library offers no
// such streams (Windows), both openers return nullptr and callers keep to files.
#pragma once

#include <stdio.h>

#include <cstddef>
#include <string>

namespace moxta {

// Where a memory writer puts its bytes: at most `limit` of them, in no more
// memory than that. A write that would go past the limit fails as a full disk
// would, and sets `overflow`.
struct MemorySink {
  std::string bytes;
  size_t limit = 0;
  bool overflow = false;
};

// Whether this system has memory streams (the openers below never give
// nullptr for want of them).
bool HaveMemoryStreams();

// A stream reading the `size` bytes at `data` (which must outlive it), with
// seeking; nullptr when the system has no memory streams or is out of memory.
FILE* OpenMemoryReader(const void* data, size_t size);

// A stream appending to `sink` (which must outlive it); nullptr as above.
FILE* OpenMemoryWriter(MemorySink* sink);

}  // namespace moxta
