// SPDX-License-Identifier: MIT
// The method registry: the one place that knows the compression methods by
// number. Every method is one row of the table in registry.cc (methods/codec.h
// gives its shape); a new codec is its module and one row.
#pragma once

#include <stdio.h>

#include <cstdint>

#include "methods/codec.h"

namespace moxta {

enum class MethodDirection : int16_t { kExpand = 0, kCompress = 1 };

// The table's row of `id`, or nullptr for an id outside it.
const CodecEntry* FindCodec(MethodId id);

// What RunMethod hands the codec of `id` in the current session: the state the
// session keeps for it (made, zero, at its first use), or none.
CodecCall CallFor(MethodId id);

// The nine-character listing tag of `id` ("-UNKNOWN-" for ids outside -1..3).
const char* MethodTag(MethodId id);

// The long name of `id`, or nullptr for ids outside -1..3 (such an id is invalid).
const char* MethodLongName(MethodId id);

// MethodLongName for messages: "(null)" where the id has no long name.
const char* MethodNameForMessage(MethodId id);

// The MethodId of a stored 32-bit method field: its low 16 bits, taken as signed.
MethodId MethodFromField(int32_t field);

// Runs the codec of `id` from file `src` to file `dst` in `direction`: opens
// both (a failure said or not as the row has it), runs the pass, closes both
// and ends as the row's finish says. Returns kOk, kFailed, or kFatal when the
// codec's error must end the run (its lines are said; the caller says nothing
// more and ends it). Ids without a codec, -1 included, fail at once, say
// nothing and create no file.
CodecStatus RunMethod(MethodId id, MethodDirection direction, const char* src, const char* dst);

// RunMethod with the source already open as `in` (at its first byte, `length`
// bytes for the progress line, left open for the caller): `src` only names it
// in the codec's lines.
CodecStatus RunMethodFrom(MethodId id, MethodDirection direction, FILE* in, int64_t length,
                          const char* src, const char* dst);

}  // namespace moxta
