// KezRLE-2 (method 3) codec: run-length code whose escape byte is the input's
// least frequent byte value, stored as the stream's first byte.
#pragma once

#include <stdio.h>

#include <cstdint>

// Statuses of the stream passes besides 0 and 1. kKezRle2WriteFailed: a write to
// the output failed, nothing printed (the caller names the file in "Error: Cannot
// write %s\n"). kKezRle2NoMemory: the frequency table could not be allocated and
// its two lines have been printed; KezRle2File then ends the process.
// kKezRle2NoRewind: the input could not be sought back to its start (it is not a
// seekable file), nothing printed and nothing written.
constexpr int kKezRle2WriteFailed = 2;
constexpr int kKezRle2NoMemory = 3;
constexpr int kKezRle2NoRewind = 4;

// Counts the byte values of `in` from its start to its end and returns the least
// frequent one (ties to the lowest value), with `in` sought back to its start.
// Returns -1 after printing "Error: Out of memory allocating RLE-2 frequency
// table\n" and "Warning: Not recoverable from the Error, crashing out\n" when the
// table can't be allocated, or -2 (nothing printed) when `in` can't be sought.
int KezRle2ChooseEscape(FILE* in);

// Compresses all of `in` (read twice: it must be seekable) into `out`. Returns 0,
// kKezRle2WriteFailed, kKezRle2NoMemory or kKezRle2NoRewind; never ends the process.
int KezRle2CompressStream(FILE* in, FILE* out);

// Expands the KezRLE-2 stream in `in` into `out`. Returns 0; 1 after printing
// "Error: Premature EOF encountered in KezRLE-2 code\n" or "... in KezRLE-2
// packet\n" when the stream ends inside an item (the bytes expanded before it are
// written); or kKezRle2WriteFailed. Any byte string is a safe input: a record
// writes at most 254 bytes.
int KezRle2ExpandStream(FILE* in, FILE* out);

// Compresses (direction non-zero) or expands (direction 0) file `src` into file
// `dst`. Returns 0 on success, 1 on failure after printing the reason: the open
// messages, a premature end, "Error: file %s cannot be opened for read\n" for a
// source that can't be read twice, or "Error: Cannot write %s\n" with `dst` when a
// write or the close of `dst` fails. A partial `dst` is left in place. When the
// frequency table can't be allocated it prints its two lines and ends the process
// with status 1 (EndProcess), or returns 1 where FatalErrorsReturn() is set.
int16_t KezRle2File(int16_t direction, const char* src, const char* dst);
