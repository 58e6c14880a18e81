// SPDX-License-Identifier: MIT
// KezRLE-2: run-length code with a chosen escape byte E, the least frequent byte
// value of the input (found by a first pass over it), written as the first byte.
// Then a sequence of items:
//   v (v != E)             one literal byte v
//   E E                    one byte E
//   E c (c != E) v         count(c) bytes of value v; count(c) = c below E, c - 1
//                          above E
// Counts from E upwards are written as count + 1 so that a count byte never
// equals E; a record therefore covers at most 254 bytes. The compressor cuts
// stretches of equal bytes into runs of at most 254 and gives a record to runs of
// three and more (two and more for E itself).
#include "methods/kezrle2.h"

#include <stdlib.h>
#include <string.h>

#include "methods/byteio.h"
#include "methods/parallel_runs.h"
#include "methods/runlength.h"
#include "platform/file.h"
#include "platform/message.h"
#include "platform/progress.h"

namespace moxta {

namespace {

constexpr unsigned kMaxRun = 254;
constexpr int kValues = 256;

// With escape `e`, counts from `e` upwards are written one higher.
RunFormat Format(unsigned char e) { return RunFormat{e, kMaxRun, e}; }

}  // namespace

int KezRle2ChooseEscape(FILE* in) {
  // Four sets of counters, added up at the end, so that a long run of one value
  // does not make every count wait for the one before. They are 32 bits and
  // compared as signed: past 2 GiB of one value a count wraps as the format's
  // 32-bit counters do.
  uint32_t* freq = static_cast<uint32_t*>(malloc(4 * kValues * sizeof(uint32_t)));
  if (!freq) {
    Say("Error: Out of memory allocating RLE-2 frequency table\n");
    Say("Warning: Not recoverable from the Error, crashing out\n");
    return -1;
  }
  if (!SeekTo(in, 0, SEEK_SET)) {
    free(freq);
    return -2;
  }
  memset(freq, 0, 4 * kValues * sizeof(uint32_t));
  if (!RunsInParallelPay(in) || !CountBytesInParallel(in, freq)) {
    ByteReader r(in);
    while (RefillAndRead(r) >= 0) {
      const unsigned char* p = r.buf;
      size_t i = 0;
      for (; i + 4 <= r.end; i += 4) {
        ++freq[p[i]];
        ++freq[kValues + p[i + 1]];
        ++freq[2 * kValues + p[i + 2]];
        ++freq[3 * kValues + p[i + 3]];
      }
      for (; i < r.end; ++i) ++freq[p[i]];
    }
  }
  int escape = 0;
  int32_t least = 0;
  for (int v = 0; v < kValues; ++v) {
    const int32_t count = static_cast<int32_t>(freq[v] + freq[kValues + v] +
                                               freq[2 * kValues + v] + freq[3 * kValues + v]);
    if (v == 0 || count < least) {
      least = count;
      escape = v;
    }
  }
  free(freq);
  // A source that reads once but does not seek back would otherwise compress to
  // the escape byte alone and report success.
  if (!SeekTo(in, 0, SEEK_SET)) return -2;
  return escape;
}

CodecStatus KezRle2CompressStream(CodecCall&, FILE* in, FILE* out) {
  const int chosen = KezRle2ChooseEscape(in);
  if (chosen == -1) return CodecStatus::kNoMemory;
  if (chosen < 0) return CodecStatus::kNoRewind;
  const unsigned char e = static_cast<unsigned char>(chosen);
  ByteWriter w(out);
  WriteByte(w, e);  // the stream's first byte
  const RunFormat f = Format(e);
  if (RunsInParallelPay(in)) {
    return CompressRunsInParallel(f, in, w) ? CodecStatus::kOk : CodecStatus::kWriteFailed;
  }
  ByteReader r(in);
  return CompressRuns(f, r, w) ? CodecStatus::kOk : CodecStatus::kWriteFailed;
}

CodecStatus KezRle2ExpandStream(CodecCall&, FILE* in, FILE* out) {
  static const char kCutInCode[] = "Error: Premature EOF encountered in KezRLE-2 code\n";
  static const char kCutInPacket[] = "Error: Premature EOF encountered in KezRLE-2 packet\n";
  ByteWriter w(out);
  if (RunsInParallelPay(in)) {
    const int first = fgetc(in);
    if (first == EOF) return CodecStatus::kOk;
    ProgressAdvance(1);
    return ExpansionStatus(
        ExpandRunsInParallel(Format(static_cast<unsigned char>(first)), in, w), kCutInCode,
        kCutInPacket);
  }
  ByteReader r(in);
  const int first = ReadByte(r);
  if (first < 0) return CodecStatus::kOk;
  return ExpansionStatus(ExpandRuns(Format(static_cast<unsigned char>(first)), r, w),
                         kCutInCode, kCutInPacket);
}

}  // namespace moxta
