// SPDX-License-Identifier: MIT
// The SixPack compressor's parse: at every position where the coder is idle, a
// literal or the copy the stream's rules choose. Outside near-copy mode the step
// taken at a position depends on the input alone, so worker threads parse blocks
// ahead, each from a guessed idle position a little before its block; the coder
// takes a worker's steps from the first position where its own parse starts a
// step too (from there on both parses are the same), and searches itself where
// they have not met. Near-copy mode is searched on the calling thread alone.
#pragma once

#include <stdio.h>

#include <cstdint>

#include "methods/sixpack_match.h"

namespace moxta {

// One step of the parse: a literal (len 1, distance 0) or a copy of len bytes.
struct ParseStep {
  int len;
  int distance;
};

struct ParseState;

// Starts a parse of `src` from its current position. Workers are used only when
// `src` is a regular file with enough left to gain and ThreadsAllowed() is above
// 1. Returns nullptr when memory is short.
ParseState* OpenParse(FILE* src);

// Waits for every task of the parse and frees it.
void CloseParse(ParseState* p);

// The input and its index (the bytes of positions read so far).
const SixPackIndex& ParseInput(const ParseState* p);

// Reads the input up to `upto` bytes or its end.
void ReadInput(ParseState* p, int64_t upto);

// Fixes the search limits (entries walked at q + 1 and at q) and the longest
// distance of a three-byte copy; call once, before the first step.
void SetParseRules(ParseState* p, const int limits[2], int three_byte_distance);

// Makes the input and index ready for the step at idle or copied position n and
// returns the fill position there: n + 64, or the input's length when it is less.
int64_t PrepareStep(ParseState* p, int64_t n);

// A step as the workers' lists hold it: length in the low 7 bits, distance above.
constexpr int kStepLengthBits = 7;
inline ParseStep UnpackStep(uint32_t v) {
  return ParseStep{static_cast<int>(v & ((1u << kStepLengthBits) - 1)),
                   static_cast<int>(v >> kStepLengthBits)};
}

// Outside near-copy mode, after PrepareStep(n): the steps a worker found from idle
// position n on, when the coder's parse meets that worker's at n. Sets *steps to
// them and returns how many (0 for none); the coder takes them all, then asks
// again at the position they end at.
int64_t TakeListedSteps(ParseState* p, int64_t n, const uint32_t** steps);

// The step at idle position n (after PrepareStep(n)), searched on the calling
// thread, with near-copy mode as given.
ParseStep DecideStep(ParseState* p, int64_t n, bool near_copy);

}  // namespace moxta
