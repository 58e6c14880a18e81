// SPDX-License-Identifier: MIT
// LZHUF (method 1) codec: LZSS over a 4096-byte ring with a 60-byte look-ahead,
// literals and match lengths coded with one adaptive Huffman tree, match positions
// with a fixed prefix code for their upper six bits. A stream is "QV", the plain
// size (32-bit little-endian) and the bit string, most significant bit first, the
// last byte padded with zero bits; there is no end symbol.
#pragma once

#include <stdio.h>

#include <cstddef>

#include "methods/codec.h"

namespace moxta {

// Compresses the whole file `src` (its length found by seeking to its end) into
// the stream `dst`, which is flushed. Prints nothing and never ends the process.
// Returns kOk, kReadFailed (seek or read error), kWriteFailed or kTooLarge
// (nothing written then).
//
// The ring is the session's (`call.state`, kLzhufStateSize bytes) and keeps
// between calls what earlier calls left at positions 4036 and up (all zero
// before the session's first call); near the end of a source it
// decides which of equally long matches is coded, so streams are repeatable only
// from the same history. Every stream expands by itself. A large regular file
// has its match trees kept on the worker pool (lzhuf_split.h); the stream and
// what the tables keep are the same.
CodecStatus LzhufCompressStream(CodecCall& call, FILE* src, FILE* dst);

// Expands the stream read from `src` into `dst`, which is flushed. Prints nothing
// and never ends the process. Returns kOk, kNotStream (nothing written),
// kReadFailed (read error, fewer than four size bytes, or a bit string that
// ends more than 16 bits early) or kWriteFailed. Past the end of the source at
// most 16 zero bits are supplied; the item that would need one more is not
// written and the pass fails, the bytes before it stay. So a stream's output is
// bounded by its length, whatever its size field claims. A damaged stream may
// produce up to 59 bytes more than the size. Never reads or writes outside its
// tables, and stops after at most size + 59 output bytes.
CodecStatus LzhufExpandStream(CodecCall& call, FILE* src, FILE* dst);

// Bytes of the tables a session keeps for LZHUF between calls (the ring and
// the trees), zero before its first call.
extern const size_t kLzhufStateSize;

// Zero bits the last expansion with `call`'s tables took past the end of its
// source (0..16 after a pass that did not fail); 0 for every stream the
// compressor makes.
int LzhufPaddingBitsTaken(const CodecCall& call);

// The end of an LZHUF run. Files that can't be opened and a source too large
// for the size field fail without a word; a source without the identifier says
// "BAD file ID\n" and fails (`dst` left empty). A read or write failure (also a
// bit string that ends too early, or a failed close of `dst`) says "\nCan't
// read\n" or "\nCan't write.\n" and ends the run (kFatal), the bytes written so
// far kept.
CodecStatus LzhufFinish(CodecStatus pass, bool written, const char* src, const char* dst);

// Returns `call`'s tables to their state before the session's first call (all
// zero), so that tests and fuzzers get repeatable streams.
void LzhufResetTables(CodecCall& call);

}  // namespace moxta
