// SPDX-License-Identifier: MIT
// Checks shared by the tests of the two run-length codecs: running a stream pass
// on a string, a byte-at-a-time model of the run coder, inputs full of runs, and
// the checks both codecs must pass, each run over a codec's own cases.
#pragma once

#include <gtest/gtest.h>
#include <stdio.h>

#include <cstdint>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "methods/registry.h"
#include "tests/support/harness.h"
#include "tests/support/streams.h"

namespace runlength_test {

using namespace moxta;

struct PassResult {
  CodecStatus status;
  std::string out;      // bytes written to the output stream
  std::string printed;  // standard output
};

inline PassResult RunPass(StreamPass pass, const std::string& input) {
  FILE* in = StreamWith(input);
  FILE* out = tmpfile();
  testing::internal::CaptureStdout();
  PassResult r;
  CodecCall call;
  r.status = pass(call, in, out);
  r.printed = testing::internal::GetCapturedStdout();
  r.out = StreamBytes(out);
  fclose(in);
  fclose(out);
  return r;
}

inline std::string Rep(size_t n, char c) { return std::string(n, c); }
inline std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

// The run coder written the plain way, one byte at a time: the model the block
// scanner must match byte for byte. Escape `e`, runs of at most `max_run`, counts
// from `shift_from` upwards written one higher.
inline std::string ModelRuns(const std::string& in, int e, int max_run, int shift_from) {
  std::string out;
  int pending = -1, count = 0;
  auto flush = [&] {
    if (pending < 0) return;
    if (pending == e && count == 1) out += Bytes({e, e});
    else if (pending != e && count <= 2) out += std::string(count, static_cast<char>(pending));
    else out += Bytes({e, count < shift_from ? count : count + 1, pending});
    pending = -1;
    count = 0;
  };
  for (unsigned char c : in) {
    if (c != pending || count == max_run) flush();
    pending = c;
    ++count;
  }
  flush();
  return out;
}

// Runs of every length up to a few hundred over several reader blocks, so that
// runs and literal stretches meet block boundaries at every offset. With all 256
// values present the escape itself occurs in runs and as single bytes. A dense
// input has an item every two bytes, as binary files full of zeros do.
inline std::string RunsInput(unsigned seed, size_t size, int values, bool dense = false) {
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < size) {
    const char v = static_cast<char>(rng() % values);
    size_t len = 1;
    switch (rng() % (dense ? 1 : 4)) {
      case 0: len = 1 + rng() % 3; break;
      case 1: len = 1 + rng() % 600; break;
      case 2: len = 250 + rng() % 12; break;
      default: {  // a stretch of plain literals
        for (int k = rng() % 40; k > 0; --k) s += static_cast<char>(rng());
        continue;
      }
    }
    s.append(len, v);
  }
  return s;
}

// One codec under test: its stream passes, its file entry and its model.
struct RleCodec {
  StreamPass compress;
  StreamPass expand;
  MethodId id;  // its row in the method table
  std::string (*model)(const std::string&);
};

struct PlainPacked {
  std::string plain, packed;
};

// Each plain text compresses to its packed form and expands back, silently.
inline void CheckStreamsBothWays(const RleCodec& codec, const std::vector<PlainPacked>& cases) {
  for (const PlainPacked& c : cases) {
    PassResult packed = RunPass(codec.compress, c.plain);
    EXPECT_EQ(packed.status, CodecStatus::kOk);
    EXPECT_EQ(packed.out, c.packed) << c.plain.size();
    EXPECT_EQ(packed.printed, "");
    PassResult plain = RunPass(codec.expand, c.packed);
    EXPECT_EQ(plain.status, CodecStatus::kOk);
    EXPECT_EQ(plain.out, c.plain) << c.plain.size();
    EXPECT_EQ(plain.printed, "");
  }
}

// Each packed stream expands to its plain text.
inline void CheckExpands(const RleCodec& codec, const std::vector<PlainPacked>& cases) {
  for (const PlainPacked& c : cases) {
    PassResult r = RunPass(codec.expand, c.packed);
    EXPECT_EQ(r.status, CodecStatus::kOk);
    EXPECT_EQ(r.out, c.plain) << c.plain.size();
  }
}

struct CutStream {
  std::string packed, plain, message;
};

// A stream that ends inside an item: status 1, the message, and the bytes
// expanded before it.
inline void CheckPrematureEnds(const RleCodec& codec, const std::vector<CutStream>& cases) {
  for (const CutStream& c : cases) {
    PassResult r = RunPass(codec.expand, c.packed);
    EXPECT_EQ(r.status, CodecStatus::kFailed);
    EXPECT_EQ(r.out, c.plain);
    EXPECT_EQ(r.printed, c.message);
  }
}

// Inputs full of runs compress as the model does and expand back. Seeds 1 to
// `few_seeds` draw their runs from `few_values` values, seed 7 from three.
inline void CheckMatchesTheModel(const RleCodec& codec, unsigned few_seeds, int few_values) {
  for (unsigned seed = 1; seed <= 8; ++seed) {
    const std::string plain = RunsInput(
        seed, 70000 + seed * 1237, seed == 7 ? 3 : seed <= few_seeds ? few_values : 256, seed >= 7);
    PassResult packed = RunPass(codec.compress, plain);
    ASSERT_EQ(packed.status, CodecStatus::kOk);
    ASSERT_EQ(packed.out, codec.model(plain)) << "seed " << seed;
    PassResult back = RunPass(codec.expand, packed.out);
    ASSERT_EQ(back.status, CodecStatus::kOk);
    ASSERT_EQ(back.out, plain) << "seed " << seed;
  }
}

inline void CheckLongRunOverManyBlocks(const RleCodec& codec) {
  const std::string plain = "x" + Rep(100000, '\0') + Rep(70000, 'q') + "y";
  PassResult packed = RunPass(codec.compress, plain);
  EXPECT_EQ(packed.out, codec.model(plain));
  EXPECT_EQ(RunPass(codec.expand, packed.out).out, plain);
}

// Runs the codec's row of the method table on two files: 0 success, 1 failure.
inline int RunFile(const RleCodec& codec, int direction, const char* src, const char* dst) {
  return RunMethod(codec.id, static_cast<MethodDirection>(direction), src, dst) == CodecStatus::kOk
             ? 0
             : 1;
}

inline void CheckOpenFailures(const RleCodec& codec) {
  Scratch s;
  for (int16_t direction : {int16_t(0), int16_t(1)}) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(RunFile(codec, direction, s.Path("missing").c_str(), s.Path("dst").c_str()), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error: file " + s.Path("missing") + " cannot be opened for read\n");
    EXPECT_FALSE(s.Exists("dst"));
  }
  s.Write("src", "AAAA");
  testing::internal::CaptureStdout();
  EXPECT_EQ(RunFile(codec, 1, s.Path("src").c_str(), s.dir.c_str()), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Error: file " + s.dir + " cannot be opened for write\n");
}

inline void CheckWriteFailures(const RleCodec& codec) {
  Scratch s;
  s.Write("small", "AAAA");  // fits the stdio buffer: the failure shows at the close
  s.Write("large", RunsInput(9, 200000, 256));
  s.Write("packed", codec.model(RunsInput(9, 200000, 256)));
  const char* sources[][2] = {{"small", "1"}, {"large", "1"}, {"packed", "0"}};
  for (const auto& src : sources) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(RunFile(codec, src[1][0] - '0', s.Path(src[0]).c_str(), "/dev/full"), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: Cannot write /dev/full\n")
        << src[0];
  }
}

}  // namespace runlength_test
