// SPDX-License-Identifier: MIT
// The shape every codec has in the method table, and the one status type of its
// stream passes and of RunMethod.
#pragma once

#include <stdio.h>

#include <cstddef>
#include <cstdint>

namespace moxta {

// Signed 16-bit method number: 0 SixPack, 1 LZHUF, 2 KezRLE, 3 KezRLE-2, -1 stored.
using MethodId = int16_t;

// How a stream pass or a whole codec run ended. A pass returns any of the first
// nine; RunMethod returns kOk, kFailed or kFatal only.
enum class CodecStatus : uint8_t {
  kOk,           // done
  kFailed,       // failed; whatever there was to say has been said
  kWriteFailed,  // a write to the destination failed; nothing said yet
  kReadFailed,   // the source could not be read, or ended inside a fixed field
  kTruncated,    // the source ended before the stream did
  kNotStream,    // the source is no stream of this method
  kTooLarge,     // the source is too long for the stream's size field
  kNoMemory,     // a table could not be allocated; its lines have been said
  kNoRewind,     // the source could not be sought back to its start
  kFatal,        // the run can't go on: the caller ends it (its lines are said)
};

// What a pass gets besides its two streams: the codec's own state, which the
// session keeps from one call to the next (nullptr for a codec that keeps none).
struct CodecCall {
  void* state = nullptr;
};

// One pass from the current position of `in` to `out`; neither is closed.
using StreamPass = CodecStatus (*)(CodecCall& call, FILE* in, FILE* out);

// Turns the status of a pass into the run's status once both files are closed
// (`written`: every write and the close of `dst` succeeded), saying what the
// codec says about it.
using PassEnd = CodecStatus (*)(CodecStatus pass, bool written, const char* src,
                                const char* dst);

// One row of the method table. An id with a name but no passes (-1) is a
// method of its own that stores data unchanged.
struct CodecEntry {
  MethodId id;
  const char* tag;        // nine characters, for listings
  const char* long_name;  // for messages; an id without one is invalid
  StreamPass compress;
  StreamPass expand;
  size_t state_size;       // bytes of state the session keeps between calls; 0: none
  bool says_open_failure;  // "Error: file %s cannot be opened for read/write\n"
  size_t io_buffer;        // stdio buffer for both files; 0 keeps the default
  PassEnd finish;          // nullptr: StandardFinish
  int64_t splits_from;     // input length from which a compress pass shares its own
                           // work with the worker pool; 0: it never does
};

// The common end of a run: kNoMemory ends the run (kFatal); kNoRewind says
// "Error: file %s cannot be opened for read\n" with `src`; a failed write (the
// pass's kWriteFailed or !written) says "Error: Cannot write %s\n" with `dst`;
// then kOk stays kOk and anything else is kFailed.
CodecStatus StandardFinish(CodecStatus pass, bool written, const char* src, const char* dst);

}  // namespace moxta
