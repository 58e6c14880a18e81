// SPDX-License-Identifier: MIT
// SixPack (method 0): LZ77 over a 21,903-byte window with one adaptive code tree
// for literals, copies and the end symbol.
#pragma once

#include <stdio.h>

#include "methods/codec.h"

namespace moxta {

// One compress pass from the current position of `src` to `dst`, with a fresh
// code tree. Returns kOk; kFailed when a work area can't be obtained (its
// message is printed); kWriteFailed when a write to `dst` fails (nothing said).
CodecStatus SixPackCompressStream(CodecCall& call, FILE* src, FILE* dst);

// One expand pass from `src` to `dst`, with a fresh code tree. Returns as the
// compress pass does, or kTruncated (after writing what was expanded so far)
// when the source ends before the end symbol. Any byte string is safe input:
// nothing is read or written outside the window and the tables, and every
// symbol takes at least one bit, so a damaged stream always ends.
CodecStatus SixPackExpandStream(CodecCall& call, FILE* src, FILE* dst);

// The end of a SixPack run: a failed write says "Error: Cannot write %s\n" with
// `dst`; a truncated stream then says " UNEXPECTED END OF FILE\n" on standard
// error and ends the run (kFatal), what was expanded kept in `dst`. Files that
// can't be opened fail without a word.
CodecStatus SixPackFinish(CodecStatus pass, bool written, const char* src, const char* dst);

}  // namespace moxta
