// KezRLE (method 2) codec: a byte-oriented run-length code with 0x00 as escape.
#pragma once

#include <stdio.h>

#include <cstdint>

// Status of a stream pass when a write to its output failed. Nothing has been
// printed: the caller names the file in "Error: Cannot write %s\n".
constexpr int kKezRleWriteFailed = 2;

// Compresses `in` from its current position to its end into `out`. Returns 0, or
// kKezRleWriteFailed (prints nothing). A read error counts as the end of `in`.
int KezRleCompressStream(FILE* in, FILE* out);

// Expands the KezRLE stream in `in` into `out`. Returns 0; 1 after printing
// "Error: Premature EOF encountered in RLE code\n" or "... in RLE packet\n" when
// the stream ends inside an item (the bytes expanded before it are written); or
// kKezRleWriteFailed. Any byte string is a safe input: a record writes at most
// 255 bytes.
int KezRleExpandStream(FILE* in, FILE* out);

// Compresses (direction non-zero) or expands (direction 0) file `src` into file
// `dst`. Returns 0 on success, 1 on failure after printing the reason: the open
// messages, a premature end, or "Error: Cannot write %s\n" with `dst` when a
// write or the close of `dst` fails. A partial `dst` is left in place.
int16_t KezRleFile(int16_t direction, const char* src, const char* dst);
