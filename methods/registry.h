// The method registry: the one place that knows the compression methods by number.
#pragma once

#include <cstdint>

// Signed 16-bit method number: 0 SixPack, 1 LZHUF, 2 KezRLE, 3 KezRLE-2, -1 stored.
using MethodId = int16_t;

enum MethodDirection : int16_t { kExpand = 0, kCompress = 1 };

// The nine-character listing tag of `id` ("-UNKNOWN-" for ids outside -1..3).
const char* MethodTag(MethodId id);

// The long name of `id`, or nullptr for ids outside -1..3 (such an id is invalid).
const char* MethodLongName(MethodId id);

// MethodLongName for messages: "(null)" where the id has no long name.
const char* MethodNameForMessage(MethodId id);

// The MethodId of a stored 32-bit method field: its low 16 bits, taken as signed.
MethodId MethodFromField(int32_t field);

// Runs the codec of `id` from file `src` to file `dst` in `direction` and returns
// its status (0 success). Ids without a codec, -1 included, return 1 at once,
// print nothing and create no file.
int RunMethod(MethodId id, int direction, const char* src, const char* dst);
