// SixPack (method 0): LZ77 over a 21,903-byte window with one adaptive code tree
// for literals, copies and the end symbol.
#pragma once

#include <stdio.h>

#include <cstdint>

// Status of an expand pass whose source ends before the end symbol.
constexpr int kSixPackTruncated = 2;

// Compresses (direction non-zero) or expands (direction 0) file `src` into file
// `dst`. Returns 0 on success and 1 on failure: a work area that can't be
// obtained (its message is printed), a file that can't be opened (nothing is
// printed), or a failed write ("Error: Cannot write %s\n" with `dst`). A stream
// that ends before its end symbol keeps what was expanded so far in `dst`, prints
// " UNEXPECTED END OF FILE\n" on standard error and ends the process with status 1
// (EndProcess removes the command's live temporary files).
int16_t SixPackFile(int16_t direction, const char* src, const char* dst);

// One compress pass from the current position of `src` to `dst`, with a fresh code
// tree. Returns 0, or 1 when a work area can't be obtained (its message is printed)
// or a write to `dst` fails (nothing is printed). Never ends the process.
int SixPackCompressStream(FILE* src, FILE* dst);

// One expand pass from `src` to `dst`, with a fresh code tree. Returns 0, 1 as the
// compress pass does, or kSixPackTruncated (after writing what was expanded so
// far) when the source ends before the end symbol. Any byte string is safe input:
// nothing is read or written outside the window and the tables, and every symbol
// takes at least one bit, so a damaged stream always ends. Never ends the process.
int SixPackExpandStream(FILE* src, FILE* dst);
