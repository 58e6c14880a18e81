// SPDX-License-Identifier: MIT
// KezRLE: run-length code with the fixed escape byte 0x00. No header, trailer or
// length; the stream is a sequence of items:
//   v (0x01..0xFF)         one literal byte v
//   00 00                  one byte 0x00
//   00 n (0x01..0xFF) v    n bytes of value v
// The compressor cuts every stretch of equal bytes into runs of at most 255 and
// codes each run alone: a non-zero byte gets a record from three repetitions on,
// the zero byte from two on.
#include "methods/kezrle.h"

#include "methods/byteio.h"
#include "methods/parallel_runs.h"
#include "methods/runlength.h"

namespace moxta {

namespace {

constexpr RunFormat kFormat = {0x00, 255, 256};  // counts are written as themselves

}  // namespace

CodecStatus KezRleCompressStream(CodecCall&, FILE* in, FILE* out) {
  ByteWriter w(out);
  if (RunsInParallelPay(in)) {
    return CompressRunsInParallel(kFormat, in, w) ? CodecStatus::kOk : CodecStatus::kWriteFailed;
  }
  ByteReader r(in);
  return CompressRuns(kFormat, r, w) ? CodecStatus::kOk : CodecStatus::kWriteFailed;
}

CodecStatus KezRleExpandStream(CodecCall&, FILE* in, FILE* out) {
  static const char kCutInCode[] = "Error: Premature EOF encountered in RLE code\n";
  static const char kCutInPacket[] = "Error: Premature EOF encountered in RLE packet\n";
  ByteWriter w(out);
  if (RunsInParallelPay(in)) {
    return ExpansionStatus(ExpandRunsInParallel(kFormat, in, w), kCutInCode, kCutInPacket);
  }
  ByteReader r(in);
  return ExpansionStatus(ExpandRuns(kFormat, r, w), kCutInCode, kCutInPacket);
}

}  // namespace moxta
