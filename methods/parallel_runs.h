// SPDX-License-Identifier: MIT
// Run-length work on large regular files, split over the worker pool so that
// the result is the one the sequential passes give: byte counts added up,
// chunks compressed apart and stitched at the runs that cross their borders,
// and streams expanded apart from points where an item is known to begin.
#pragma once

#include <stdio.h>

#include <cstdint>

#include "methods/byteio.h"
#include "methods/runlength.h"

namespace moxta {

// Input from which the run-length codecs share their work with the pool.
constexpr int64_t kRunLengthSplitsFrom = int64_t{1} << 20;

// True when `in` is a regular file with enough from its current position on to
// gain from workers, and more than one thread is allowed.
bool RunsInParallelPay(FILE* in);

// Adds to counts[v] (256 entries, wrapping at 2^32) how often each byte value
// occurs in the whole file `in`, read with positioned reads (the stream's own
// position and buffer are left alone). Returns false, counting nothing, when a
// read fails: the caller then counts in order.
bool CountBytesInParallel(FILE* in, uint32_t* counts);

// Compresses `in` from its current position to its end into `w`, after what `w`
// holds, exactly as CompressRuns does. Returns false when a write failed (nothing
// printed). A read error counts as the end of `in`.
bool CompressRunsInParallel(const RunFormat& f, FILE* in, ByteWriter& w);

// Expands `in` from its current position to its end into `w`, after what `w`
// holds, exactly as ExpandRuns does (the same bytes, the same cut). Prints
// nothing. A read error counts as the end of `in`.
RunExpansion ExpandRunsInParallel(const RunFormat& f, FILE* in, ByteWriter& w);

}  // namespace moxta
