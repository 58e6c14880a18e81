// LZHUF (method 1) codec: LZSS over a 4096-byte ring with a 60-byte look-ahead,
// literals and match lengths coded with one adaptive Huffman tree, match positions
// with a fixed prefix code for their upper six bits. A stream is "QV", the plain
// size (32-bit little-endian) and the bit string, most significant bit first, the
// last byte padded with zero bits; there is no end symbol.
#pragma once

#include <stdio.h>

#include <cstdint>

// Results of the stream passes.
constexpr int kLzhufOk = 0;
constexpr int kLzhufBadId = 1;      // the stream does not begin with "QV"
constexpr int kLzhufCantRead = 2;   // read error, or the source ends inside the size
constexpr int kLzhufCantWrite = 3;  // a write to the destination failed
constexpr int kLzhufTooLarge = 4;   // the plain source is 4 GiB or longer

// Compresses the whole file `src` (its length found by seeking to its end) into
// the stream `dst`, which is flushed. Prints nothing and never ends the process.
// Returns kLzhufOk, kLzhufCantRead (seek or read error), kLzhufCantWrite or
// kLzhufTooLarge (nothing written then).
//
// The ring is module-wide and keeps between calls what earlier calls left at
// positions 4036 and up (all zero at program start); near the end of a source it
// decides which of equally long matches is coded, so streams are repeatable only
// from the same history. Every stream expands by itself.
int LzhufCompressStream(FILE* src, FILE* dst);

// Expands the stream read from `src` into `dst`, which is flushed. Prints nothing
// and never ends the process. Returns kLzhufOk, kLzhufBadId (nothing written),
// kLzhufCantRead (read error, fewer than four size bytes, or a bit string that
// ends more than 16 bits early) or kLzhufCantWrite. Past the end of the source at
// most 16 zero bits are supplied; the item that would need one more is not
// written and the pass fails, the bytes before it stay. So a stream's output is
// bounded by its length, whatever its size field claims. A damaged stream may
// produce up to 59 bytes more than the size. Never reads or writes outside its
// tables, and stops after at most size + 59 output bytes.
int LzhufExpandStream(FILE* src, FILE* dst);

// Zero bits the last expansion took past the end of its source (0..16 after a
// pass that did not fail); 0 for every stream the compressor makes.
int LzhufPaddingBitsTaken();

// Compresses (direction non-zero) or expands (direction 0) file `src` into file
// `dst`. Returns 1 when `src` can't be opened, `dst` can't be created, or `src` is
// too large for the stream's size field (nothing printed), and 1 after printing
// "BAD file ID\n" for a source without the identifier (`dst` left empty);
// otherwise 0. A read or write failure (also a bit string that ends too early)
// prints "\nCan't read\n" or "\nCan't write.\n" and ends the process with status
// 1 through EndProcess, the bytes written so far kept (returns 1 instead when
// SetFatalErrorsReturn is on, for fuzzing harnesses).
int16_t LzhufFile(int16_t direction, const char* src, const char* dst);

// Returns the module-wide tables to their state at program start (all zero), so
// that tests and fuzzers get repeatable streams.
void LzhufResetTables();
