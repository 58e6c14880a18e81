// SPDX-License-Identifier: MIT
// KezRLE (method 2) codec: a byte-oriented run-length code with 0x00 as escape.
#pragma once

#include <stdio.h>

#include "methods/codec.h"

namespace moxta {

// Compresses `in` from its current position to its end into `out`. Returns kOk,
// or kWriteFailed (prints nothing). A read error counts as the end of `in`.
CodecStatus KezRleCompressStream(CodecCall& call, FILE* in, FILE* out);

// Expands the KezRLE stream in `in` into `out`. Returns kOk; kFailed after
// printing "Error: Premature EOF encountered in RLE code\n" or "... in RLE
// packet\n" when the stream ends inside an item (the bytes expanded before it
// are written); or kWriteFailed. Any byte string is a safe input: a record
// writes at most 255 bytes.
CodecStatus KezRleExpandStream(CodecCall& call, FILE* in, FILE* out);

}  // namespace moxta
