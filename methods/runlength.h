// SPDX-License-Identifier: MIT
// Run-length coding shared by the KezRLE codecs. A stream is a sequence of items:
//   v (v != E)             one literal byte v
//   E E                    one byte E (the escape)
//   E c (c != E) v         a run of count(c) bytes of value v
// The formats differ only in the escape E, the longest run a record covers and
// how a count is written as a byte that never equals E; RunFormat holds the three.
#pragma once

#include <stdio.h>

#include <cstddef>
#include <cstdint>

#include "methods/byteio.h"
#include "methods/codec.h"

namespace moxta {

// One run-length format. Counts from `shift_from` upwards are written as count + 1
// and read back as c - 1 for c > shift_from; with shift_from = 256 every count is
// written as itself (right for E = 0x00, which no count of 1..255 equals).
struct RunFormat {
  unsigned char escape;
  unsigned max_run;  // at most 255
  unsigned shift_from;
};

// The count byte of a record of `count` bytes in format `f`.
inline unsigned CountByte(const RunFormat& f, unsigned count) {
  return count + static_cast<unsigned>(count >= f.shift_from);
}

// Codes everything `r` holds and reads after what `w` already holds, cutting each
// stretch of equal bytes into runs of at most f.max_run; a run gets a record from
// three bytes on (two for the escape itself). Writes out all of `w`. Returns false
// when a write failed (nothing printed). A read error counts as the end of `r`.
bool CompressRuns(const RunFormat& f, ByteReader& r, ByteWriter& w);

// Writes a whole run of `count` bytes of `value` into `w` as CompressRuns does:
// records of f.max_run, then the rest. Returns false when a write failed.
bool PutRunRecords(const RunFormat& f, ByteWriter& w, unsigned value, uint64_t count);

// How an expansion ended.
enum class RunCut { kWhole, kInCode, kInPacket };
struct RunExpansion {
  RunCut cut;    // RunCut::kInCode: the input ends after an escape; RunCut::kInPacket:
                 // after an escape and its count byte
  bool written;  // false when a write failed; a cut is then reported only if it
                 // was reached before the failure showed
};

// Expands the items `r` holds and reads into `w`, and writes out all of `w`
// (the bytes before a cut too). Prints nothing. Any byte string is a safe input:
// a record writes at most 255 bytes. Into a writer without a stream it writes
// what the block holds; more makes the expansion fail as a full disk does.
RunExpansion ExpandRuns(const RunFormat& f, ByteReader& r, ByteWriter& w);

// The status of an expand pass that ended as `x`. Prints `cut_in_code` or
// `cut_in_packet` for a cut; returns kWriteFailed when a write failed, else
// kFailed after a cut, else kOk.
CodecStatus ExpansionStatus(const RunExpansion& x, const char* cut_in_code,
                            const char* cut_in_packet);

}  // namespace moxta
