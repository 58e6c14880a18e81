// SPDX-License-Identifier: MIT
// KezRLE-2 (method 3) codec: run-length code whose escape byte is the input's
// least frequent byte value, stored as the stream's first byte.
#pragma once

#include <stdio.h>

#include "methods/codec.h"

namespace moxta {

// Counts the byte values of `in` from its start to its end and returns the least
// frequent one (ties to the lowest value), with `in` sought back to its start.
// Returns -1 after printing "Error: Out of memory allocating RLE-2 frequency
// table\n" and "Warning: Not recoverable from the Error, crashing out\n" when the
// table can't be allocated, or -2 (nothing printed) when `in` can't be sought.
int KezRle2ChooseEscape(FILE* in);

// Compresses all of `in` (read twice: it must be seekable) into `out`. Returns
// kOk, kWriteFailed, kNoMemory (the table's two lines printed: the run ends) or
// kNoRewind (nothing printed, nothing written).
CodecStatus KezRle2CompressStream(CodecCall& call, FILE* in, FILE* out);

// Expands the KezRLE-2 stream in `in` into `out`. Returns kOk; kFailed after
// printing "Error: Premature EOF encountered in KezRLE-2 code\n" or "... in
// KezRLE-2 packet\n" when the stream ends inside an item (the bytes expanded
// before it are written); or kWriteFailed. Any byte string is a safe input: a
// record writes at most 254 bytes.
CodecStatus KezRle2ExpandStream(CodecCall& call, FILE* in, FILE* out);

}  // namespace moxta
