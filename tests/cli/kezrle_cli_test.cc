// SPDX-License-Identifier: MIT
// The run-length codecs through mox-codec: open failures, premature ends and
// write failures as a user sees them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli/programs.h"

namespace {

// File names in args are relative to the scratch directory, which is the child's working
// directory. A size_limit of -1 sets no limit.
RunResult Codec(const Scratch& s, const std::vector<std::string>& args, long size_limit = -1) {
  RunOptions opts;
  opts.program = MoxCodecBin();
  opts.argv0 = "mox-codec";
  opts.args = args;
  opts.cwd = s.dir;
  opts.file_size_limit = size_limit;
  return RunProgram(opts);
}

// Short runs of many values: both codecs write about as much as they read.
std::string Mixed(size_t size) {
  std::string s;
  unsigned x = 12345;
  while (s.size() < size) {
    // The seed is fixed and unsigned arithmetic wraps, so every run gets the same bytes.
    x = x * 1103515245u + 12345u;
    // The top two of 32 bits give a run of 1 to 4 bytes, so the result may pass size by up to 3.
    s.append(1 + (x >> 30), static_cast<char>(x >> 16));
  }
  return s;
}

TEST(KezRleCodecs, OpenFailures) {
  for (const char* method : {"2", "3"}) {
    for (const char* dir : {"c", "x"}) {
      Scratch s;
      RunResult r = Codec(s, {method, dir, "NOFILE.TXT", "OUT"});
      EXPECT_EQ(r.out, "Error: file NOFILE.TXT cannot be opened for read\n");
      EXPECT_EQ(r.status, 1);
      EXPECT_TRUE(s.Files().empty()) << method << dir;

      s.Write("IN", "AAAA");
      // The input is good here, so only the destination can fail: "." is a directory.
      RunResult w = Codec(s, {method, dir, "IN", "."});
      EXPECT_EQ(w.out, "Error: file . cannot be opened for write\n");
      EXPECT_EQ(w.status, 1);
    }
  }
}

TEST(KezRleCodecs, PrematureEndKeepsWhatWasExpanded) {
  struct Case {
    const char* method;
    std::string stream, plain, out;
  };
  // Lengths are given where a NUL would end the literal early. In the first stream a and b stand
  // for themselves, 0 opens a code, 3 and x expand to xxx, and the last 0 lacks its count; the
  // second stream adds the count 5 but no value. In the method 3 streams the leading A is not
  // output and marks each later code.
  const Case cases[] = {
      {"2", std::string("ab\0\3x\0", 6), "abxxx", "Error: Premature EOF encountered in RLE code\n"},
      {"2", std::string("ab\0\3x\0\5", 7), "abxxx",
       "Error: Premature EOF encountered in RLE packet\n"},
      {"3", "AXA\3YA", "XYYY", "Error: Premature EOF encountered in KezRLE-2 code\n"},
      {"3", "AXA\3YA\3", "XYYY", "Error: Premature EOF encountered in KezRLE-2 packet\n"},
  };
  for (const Case& c : cases) {
    Scratch s;
    s.Write("IN", c.stream);
    RunResult r = Codec(s, {c.method, "x", "IN", "OUT"});
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(s.Read("OUT"), c.plain);
  }
}

TEST(KezRleCodecs, WriteFailureIsReported) {
  SKIP_IN_WINDOWS_MODE(kNoFileSizeLimit);
  const std::string plain = Mixed(300000);
  for (const char* method : {"2", "3"}) {
    Scratch s;
    s.Write("PLAIN", plain);
    ASSERT_EQ(Codec(s, {method, "c", "PLAIN", "PACKED"}).status, 0);
    for (const char* dir : {"c", "x"}) {
      // 50000 is below both outputs: the expanded text has at least 300000 bytes, and the packed
      // one about as many.
      RunResult r = Codec(s, {method, dir, dir[0] == 'c' ? "PLAIN" : "PACKED", "OUT"}, 50000);
      EXPECT_EQ(r.out, "Error: Cannot write OUT\n") << method << dir;
      EXPECT_EQ(r.status, 1);
    }
    // Without the limit the same runs succeed and the stream reads back.
    ASSERT_EQ(Codec(s, {method, "x", "PACKED", "OUT"}).status, 0);
    EXPECT_EQ(s.Read("OUT"), plain);
  }
}

}  // namespace
