// SPDX-License-Identifier: MIT
// mox-codec with method 0: truncated, empty, damaged streams and write failures.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/cli/programs.h"

namespace {

const char kTruncated[] = " UNEXPECTED END OF FILE\n";

// Appends whole lines until there are at least `size` bytes, then cuts to exactly `size`, so the
// last line may be partial. The numbers run 0, 919, 838, 757 and so on; 919 and 1000 share no
// factor, so they come round again only after 1000 lines.
std::string Text(size_t size) {
  std::string s;
  for (int i = 0; s.size() < size; ++i)
    s += "line " + std::to_string(i * 7919 % 1000) +
         " of a text that repeats itself, more or less\n";
  s.resize(size);
  return s;
}

// Runs the codec inside the scratch directory, so `in` and `out` are names relative to it; `dir`
// is "c" to pack and "x" to expand. With `threads` null, MOXTA_THREADS is not added to the run's
// environment.
RunResult Codec(const Scratch& s, const std::string& dir, const std::string& in,
                const std::string& out, long size_limit = -1, const char* threads = nullptr) {
  RunOptions opts;
  opts.program = MoxCodecBin();
  opts.args = {"0", dir, in, out};
  opts.cwd = s.dir;
  opts.file_size_limit = size_limit;
  if (threads) opts.env = {{"MOXTA_THREADS", threads}};
  return RunProgram(opts);
}

TEST(SixPackCodec, StreamsThatEndEarly) {
  Scratch s;
  std::string text = Text(40000);
  s.Write("plain", text);
  ASSERT_EQ(Codec(s, "c", "plain", "packed").status, 0);
  std::string packed = s.Read("packed");
  struct Case {
    const char* name;
    std::string stream;
  };
  const Case cases[] = {
      {"empty file", ""},
      {"last byte cut", packed.substr(0, packed.size() - 1)},
      {"half the stream", packed.substr(0, packed.size() / 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s.Write("cut", c.stream);
    RunResult r = Codec(s, "x", "cut", "out");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, kTruncated);
    EXPECT_EQ(r.status, 1);
    // What was expanded before the end stays in the destination.
    ASSERT_TRUE(s.Exists("out"));
    // This also catches output that is too long: substr stops at the 40000 bytes of the text, so a
    // longer `out` cannot be equal.
    std::string out = s.Read("out");
    EXPECT_EQ(out, text.substr(0, out.size()));
    // An empty stream may expand to nothing, but the cut ones must yield more than a quarter of
    // the text, 10000 bytes.
    if (!c.stream.empty()) {
      EXPECT_GT(out.size(), text.size() / 4);
    }
  }
}

TEST(SixPackCodec, RoundTripAndMissingSource) {
  Scratch s;
  s.Write("plain", Text(100000));
  RunResult c = Codec(s, "c", "plain", "packed");
  RunResult x = Codec(s, "x", "packed", "back");
  EXPECT_EQ(c.out + c.err + x.out + x.err, "");
  EXPECT_EQ(c.status, 0);
  EXPECT_EQ(x.status, 0);
  EXPECT_EQ(s.Read("back"), s.Read("plain"));
  // Nothing has written "out" in this directory yet, so finding it would mean that the failed run
  // created it.
  RunResult m = Codec(s, "x", "missing", "out");
  EXPECT_EQ(m.out + m.err, "");
  EXPECT_EQ(m.status, 1);
  EXPECT_FALSE(s.Exists("out"));
}

TEST(SixPackCodec, DamagedStreamsEndCleanly) {
  Scratch s;
  s.Write("plain", Text(30000));
  ASSERT_EQ(Codec(s, "c", "plain", "packed").status, 0);
  std::string packed = s.Read("packed");
  uint32_t seed = 12345;
  // Steps the generator, with unsigned wraparound, and returns its upper 16 bits. The fixed seed
  // repeats the same damage on every run.
  auto next = [&seed]() { return seed = seed * 1103515245u + 12345u, seed >> 16; };
  for (int round = 0; round < 12; ++round) {
    std::string bad;
    // Rounds 2, 5, 8 and 11 are noise of 700, 1000, 1300 and 1600 bytes; the others make round + 1
    // bit flips in the good stream, so round 4 makes five.
    if (round % 3 == 2) {
      for (int i = 0; i < 500 + round * 100; ++i) bad += static_cast<char>(next());
    } else {
      bad = packed;
      for (int k = 0; k <= round; ++k)
        bad[next() % bad.size()] ^= static_cast<char>(1 << next() % 8);
    }
    s.Write("bad", bad);
    RunResult r = Codec(s, "x", "bad", "out");
    SCOPED_TRACE(round);
    // A damaged stream can still expand to its end, so both statuses pass, but the message must
    // agree with the status.
    EXPECT_TRUE(r.status == 0 || r.status == 1) << r.status;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, r.status == 0 ? "" : kTruncated);
  }
}

TEST(SixPackCodec, SameStreamWithAnyNumberOfThreads) {
  // Workers parse ahead only outside near-copy mode and only in regular files of
  // some size; the stream must not depend on how many there are.
  std::string alike;
  while (alike.size() < 5000) alike += "the same line of text, again and again\n";
  std::string records;
  for (int i = 0; records.size() < 600000; ++i) {
    records += "record " + std::to_string(100000 + i) + ": status ok, value=" +
               std::to_string(i * 37 % 101) + "\n";
  }
  uint32_t seed = 99;
  auto next = [&seed]() { return seed = seed * 1103515245u + 12345u, seed >> 16; };
  std::string binary;
  while (binary.size() < 500000) {
    if (next() % 3 == 0 || binary.size() < 1000) {
      for (int i = 0; i < 40; ++i) binary += static_cast<char>(next());
    } else {
      // Picks a start from 1 to size - 1, at most 30000 bytes back, so the subtraction cannot
      // wrap. The first 1000 bytes are always noise, which gives the copies something to refer to;
      // a copy that starts near the end is cut short by substr.
      size_t from = binary.size() - 1 - next() % (binary.size() < 30000 ? binary.size() - 1 : 30000);
      binary += binary.substr(from, 4 + next() % 80);
    }
  }
  const std::string cases[] = {alike + Text(400000), records, binary,
                               std::string(300000, '\0') + Text(100000)};
  Scratch s;
  for (const std::string& in : cases) {
    s.Write("plain", in);
    ASSERT_EQ(Codec(s, "c", "plain", "one", -1, "1").status, 0);
    for (const char* threads : {"2", "3", "16"}) {
      SCOPED_TRACE(threads);
      ASSERT_EQ(Codec(s, "c", "plain", "many", -1, threads).status, 0);
      // Compared inside EXPECT_TRUE so that a mismatch does not print two large binary strings.
      EXPECT_TRUE(s.Read("many") == s.Read("one"));
    }
    ASSERT_EQ(Codec(s, "x", "one", "back").status, 0);
    EXPECT_TRUE(s.Read("back") == in);
  }
}

TEST(SixPackCodec, WriteFailuresAreReported) {
  SKIP_IN_WINDOWS_MODE(kNoFileSizeLimit);
  Scratch s;
  s.Write("plain", Text(200000));
  ASSERT_EQ(Codec(s, "c", "plain", "packed").status, 0);
  for (const char* dir : {"c", "x"}) {
    SCOPED_TRACE(dir);
    // The limit of 4096 bytes applies to this run alone; "packed" was made without one, so
    // expansion starts from a whole stream and fails only in writing.
    RunResult r = Codec(s, dir, dir[0] == 'c' ? "plain" : "packed", "out", 4096);
    EXPECT_EQ(r.out, "Error: Cannot write out\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
  }
}

}  // namespace
