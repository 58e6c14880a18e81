#include "methods/kezrle.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/cli/harness.h"

namespace {

struct PassResult {
  int status;
  std::string out;      // bytes written to the output stream
  std::string printed;  // standard output
};

PassResult RunPass(int (*pass)(FILE*, FILE*), const std::string& input) {
  FILE* in = tmpfile();
  FILE* out = tmpfile();
  fwrite(input.data(), 1, input.size(), in);
  rewind(in);
  testing::internal::CaptureStdout();
  PassResult r;
  r.status = pass(in, out);
  r.printed = testing::internal::GetCapturedStdout();
  rewind(out);
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, out)) > 0) r.out.append(buf, n);
  fclose(in);
  fclose(out);
  return r;
}

std::string Rep(size_t n, char c) { return std::string(n, c); }

// The compressor written the plain way, one byte at a time: the model the block
// scanner must match byte for byte.
std::string ModelCompress(const std::string& in) {
  std::string out;
  int pending = -1, count = 0;
  auto flush = [&] {
    if (pending < 0) return;
    const char v = static_cast<char>(pending);
    if (pending == 0 && count == 1) out += std::string("\0\0", 2);
    else if (pending != 0 && count <= 2) out += std::string(count, v);
    else out += std::string(1, '\0') + static_cast<char>(count) + v;
    pending = -1;
    count = 0;
  };
  for (unsigned char c : in) {
    if (c != pending || count == 255) flush();
    pending = c;
    ++count;
  }
  flush();
  return out;
}

TEST(KezRle, StreamsBothWays) {
  struct Case {
    std::string plain, packed;
  };
  const Case cases[] = {
      {"", ""},
      {"AAB", "AAB"},
      {"AAA", std::string("\0\3A", 3)},
      {std::string(1, '\0'), std::string(2, '\0')},
      {std::string(2, '\0'), std::string("\0\2\0", 3)},
      {Rep(255, 'A'), std::string("\0\xff" "A", 3)},
      {Rep(256, 'A'), std::string("\0\xff" "AA", 4)},
      {Rep(257, 'A'), std::string("\0\xff" "AAA", 5)},
      {Rep(258, 'A'), std::string("\0\xff" "A\0\3A", 6)},
      {Rep(300, '\0'), std::string("\0\xff\0\0\x2d\0", 6)},
      {"xAAyBBBz", std::string("xAAy\0\3Bz", 8)},
  };
  for (const Case& c : cases) {
    PassResult packed = RunPass(KezRleCompressStream, c.plain);
    EXPECT_EQ(packed.status, 0);
    EXPECT_EQ(packed.out, c.packed) << c.plain.size();
    EXPECT_EQ(packed.printed, "");
    PassResult plain = RunPass(KezRleExpandStream, c.packed);
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.out, c.plain) << c.plain.size();
    EXPECT_EQ(plain.printed, "");
  }
}

TEST(KezRle, ExpandsRecordsTheCompressorNeverWrites) {
  struct Case {
    std::string packed, plain;
  };
  const Case cases[] = {
      {std::string("\0\1z", 3), "z"},
      {std::string("\0\2\0", 3), std::string(2, '\0')},
      {std::string(4, '\0'), std::string(2, '\0')},
      {std::string("\0\xff\0", 3), Rep(255, '\0')},
  };
  for (const Case& c : cases) {
    PassResult r = RunPass(KezRleExpandStream, c.packed);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.plain);
  }
}

TEST(KezRle, PrematureEndKeepsTheBytesBefore) {
  struct Case {
    std::string packed, plain, message;
  };
  const Case cases[] = {
      {std::string("\0", 1), "", "Error: Premature EOF encountered in RLE code\n"},
      {std::string("\0\5", 2), "", "Error: Premature EOF encountered in RLE packet\n"},
      {std::string("ab\0\3x\0", 6), "abxxx", "Error: Premature EOF encountered in RLE code\n"},
      {std::string("ab\0\3x\0\5", 7), "abxxx", "Error: Premature EOF encountered in RLE packet\n"},
  };
  for (const Case& c : cases) {
    PassResult r = RunPass(KezRleExpandStream, c.packed);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.plain);
    EXPECT_EQ(r.printed, c.message);
  }
}

// Runs of every length up to a few hundred, over several reader blocks, so that
// runs and literal stretches start and end at every offset of a block boundary.
// A dense input has an item every two bytes, as binary files full of zeros do.
std::string RunsInput(unsigned seed, size_t size, int values, bool dense = false) {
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

TEST(KezRle, MatchesTheModelAndRoundTrips) {
  for (unsigned seed = 1; seed <= 8; ++seed) {
    const std::string plain =
        RunsInput(seed, 70000 + seed * 1237, seed == 7 ? 3 : seed <= 3 ? 4 : 256, seed >= 7);
    PassResult packed = RunPass(KezRleCompressStream, plain);
    ASSERT_EQ(packed.status, 0);
    ASSERT_EQ(packed.out, ModelCompress(plain)) << "seed " << seed;
    PassResult back = RunPass(KezRleExpandStream, packed.out);
    ASSERT_EQ(back.status, 0);
    ASSERT_EQ(back.out, plain) << "seed " << seed;
  }
}

TEST(KezRle, LongRunOverManyBlocks) {
  const std::string plain = "x" + Rep(100000, '\0') + Rep(70000, 'q') + "y";
  PassResult packed = RunPass(KezRleCompressStream, plain);
  EXPECT_EQ(packed.out, ModelCompress(plain));
  EXPECT_EQ(RunPass(KezRleExpandStream, packed.out).out, plain);
}

TEST(KezRle, FileEntryReportsOpenFailures) {
  Scratch s;
  for (int16_t direction : {int16_t(0), int16_t(1)}) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(KezRleFile(direction, s.Path("missing").c_str(), s.Path("dst").c_str()), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error: file " + s.Path("missing") + " cannot be opened for read\n");
    EXPECT_FALSE(s.Exists("dst"));
  }
  s.Write("src", "AAAA");
  testing::internal::CaptureStdout();
  EXPECT_EQ(KezRleFile(1, s.Path("src").c_str(), s.dir.c_str()), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Error: file " + s.dir + " cannot be opened for write\n");
}

// A full disk used to go unnoticed and the pass reported success.
TEST(KezRle, FileEntryReportsWriteFailures) {
  Scratch s;
  s.Write("small", "AAAA");  // fits the stdio buffer: the failure shows at the close
  s.Write("large", RunsInput(9, 200000, 256));
  s.Write("packed", ModelCompress(RunsInput(9, 200000, 256)));
  const char* sources[][2] = {{"small", "1"}, {"large", "1"}, {"packed", "0"}};
  for (const auto& src : sources) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(KezRleFile(int16_t(src[1][0] - '0'), s.Path(src[0]).c_str(), "/dev/full"), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: Cannot write /dev/full\n")
        << src[0];
  }
}

}  // namespace
