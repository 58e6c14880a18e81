#include "methods/kezrle2.h"

#include <gtest/gtest.h>
#include <unistd.h>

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
std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

// The compressor written the plain way, one byte at a time: the model the block
// scanner must match byte for byte.
std::string ModelCompress(const std::string& in) {
  long freq[256] = {};
  for (unsigned char c : in) ++freq[c];
  int e = 0;
  for (int v = 1; v < 256; ++v) {
    if (freq[v] < freq[e]) e = v;
  }
  std::string out(1, static_cast<char>(e));
  int pending = -1, count = 0;
  auto flush = [&] {
    if (pending < 0) return;
    const char v = static_cast<char>(pending);
    if (pending == e && count == 1) out += std::string(2, v);
    else if (pending != e && count <= 2) out += std::string(count, v);
    else out += Bytes({e, count < e ? count : count + 1, pending});
    pending = -1;
    count = 0;
  };
  for (unsigned char c : in) {
    if (c != pending || count == 254) flush();
    pending = c;
    ++count;
  }
  flush();
  return out;
}

// Every value 0x00..0xFF except `skip`, `times` times over, with no two neighbours equal.
std::string AllValuesBut(int skip, int times) {
  std::string s;
  for (int t = 0; t < times; ++t) {
    for (int v = 0; v < 256; ++v) {
      if (v != skip) s += static_cast<char>(v);
    }
  }
  return s;
}

TEST(KezRle2, StreamsBothWays) {
  std::string low;  // every value 0x00..0x40 once
  for (int v = 0; v <= 0x40; ++v) low += static_cast<char>(v);
  const std::string every = AllValuesBut(5, 5);  // 0x05 is then the least frequent value
  struct Case {
    std::string plain, packed;
  };
  const Case cases[] = {
      {"", Bytes({0})},
      {"AAB", Bytes({0, 0x41, 0x41, 0x42})},
      {"AAA", Bytes({0, 0, 4, 0x41})},
      {low + Rep(65, 0x42) + Rep(64, 0x43),
       "\x41" + low + Bytes({0x41, 0x42, 0x42, 0x41, 0x40, 0x43})},
      {Rep(254, 'A'), Bytes({0, 0, 0xff, 0x41})},
      {Rep(255, 'A'), Bytes({0, 0, 0xff, 0x41, 0x41})},
      {Rep(300, 'A'), Bytes({0, 0, 0xff, 0x41, 0, 0x2f, 0x41})},
      {every + "\x05" + every + "\x05\x05\x05",
       "\x05" + every + Bytes({5, 5}) + every + Bytes({5, 3, 5})},
  };
  for (const Case& c : cases) {
    PassResult packed = RunPass(KezRle2CompressStream, c.plain);
    EXPECT_EQ(packed.status, 0);
    EXPECT_EQ(packed.out, c.packed) << c.plain.size();
    EXPECT_EQ(packed.printed, "");
    PassResult plain = RunPass(KezRle2ExpandStream, c.packed);
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.out, c.plain) << c.plain.size();
    EXPECT_EQ(plain.printed, "");
  }
}

TEST(KezRle2, ExpandsEveryCountByte) {
  struct Case {
    std::string packed, plain;
  };
  const Case cases[] = {
      {"", ""},
      {Bytes({0x41, 0x41, 0x00, 0x42, 0x58}), "X"},  // count 0: the record writes nothing
      {Bytes({0x10, 0x10, 0x05, 0x41}), Rep(5, 'A')},
      {Bytes({0x10, 0x10, 0x20, 0x41}), Rep(0x1f, 'A')},
      {Bytes({0x10, 0x10, 0x10}), "\x10"},
      {Bytes({0x00, 0x00, 0xff, 0x00}), Rep(254, '\0')},
      {Bytes({0xff, 0xff, 0xfe, 0x41}), Rep(254, 'A')},
      {Bytes({0x00, 0x00, 0x01, 0x41}), ""},
  };
  for (const Case& c : cases) {
    PassResult r = RunPass(KezRle2ExpandStream, c.packed);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.plain);
  }
}

TEST(KezRle2, PrematureEndKeepsTheBytesBefore) {
  struct Case {
    std::string packed, plain, message;
  };
  const Case cases[] = {
      {Bytes({0x41, 0x41}), "", "Error: Premature EOF encountered in KezRLE-2 code\n"},
      {Bytes({0x41, 0x41, 0x03}), "", "Error: Premature EOF encountered in KezRLE-2 packet\n"},
      {Bytes({0x41, 0x58, 0x41, 0x03, 0x59, 0x41}), "XYYY",
       "Error: Premature EOF encountered in KezRLE-2 code\n"},
      {Bytes({0x41, 0x58, 0x41, 0x03, 0x59, 0x41, 0x03}), "XYYY",
       "Error: Premature EOF encountered in KezRLE-2 packet\n"},
  };
  for (const Case& c : cases) {
    PassResult r = RunPass(KezRle2ExpandStream, c.packed);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.plain);
    EXPECT_EQ(r.printed, c.message);
  }
}

// Runs of every length up to a few hundred over several reader blocks, so that
// runs and literal stretches meet block boundaries at every offset. With all 256
// values present the escape itself occurs in runs and as single bytes. A dense
// input has an item every two bytes, as binary files full of zeros do.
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

TEST(KezRle2, MatchesTheModelAndRoundTrips) {
  for (unsigned seed = 1; seed <= 8; ++seed) {
    const std::string plain =
        RunsInput(seed, 70000 + seed * 1237, seed == 7 ? 3 : seed <= 2 ? 5 : 256, seed >= 7);
    PassResult packed = RunPass(KezRle2CompressStream, plain);
    ASSERT_EQ(packed.status, 0);
    ASSERT_EQ(packed.out, ModelCompress(plain)) << "seed " << seed;
    PassResult back = RunPass(KezRle2ExpandStream, packed.out);
    ASSERT_EQ(back.status, 0);
    ASSERT_EQ(back.out, plain) << "seed " << seed;
  }
}

TEST(KezRle2, LongRunOverManyBlocks) {
  const std::string plain = "x" + Rep(100000, '\0') + Rep(70000, 'q') + "y";
  PassResult packed = RunPass(KezRle2CompressStream, plain);
  EXPECT_EQ(packed.out, ModelCompress(plain));
  EXPECT_EQ(RunPass(KezRle2ExpandStream, packed.out).out, plain);
}

TEST(KezRle2, EscapeIsLeastFrequentLowestOnTies) {
  struct Case {
    std::string plain;
    int escape;
  };
  const Case cases[] = {
      {"", 0},
      {Bytes({0, 1, 3}), 2},
      {AllValuesBut(-1, 1), 0},
      {AllValuesBut(-1, 2) + Bytes({0x80, 0x81, 0x90}), 0},
      {AllValuesBut(0x7f, 3) + Bytes({0x7f, 0x90, 0x7f}), 0x7f},
      {AllValuesBut(0xfe, 1) + AllValuesBut(0xff, 1), 0xfe},
  };
  for (const Case& c : cases) {
    FILE* in = tmpfile();
    fwrite(c.plain.data(), 1, c.plain.size(), in);  // left at its end: the pass seeks
    EXPECT_EQ(KezRle2ChooseEscape(in), c.escape);
    EXPECT_EQ(ftell(in), 0);
    fclose(in);
  }
}

// A source that can be read only once used to compress to the escape byte alone
// and report success.
TEST(KezRle2, RefusesASourceThatCannotBeReadTwice) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "AAAB", 4), 4);
  close(fds[1]);
  FILE* in = fdopen(fds[0], "rb");
  FILE* out = tmpfile();
  EXPECT_EQ(KezRle2CompressStream(in, out), kKezRle2NoRewind);
  EXPECT_EQ(ftell(out), 0);
  fclose(in);
  fclose(out);
}

TEST(KezRle2, FileEntryReportsOpenFailures) {
  Scratch s;
  for (int16_t direction : {int16_t(0), int16_t(1)}) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(KezRle2File(direction, s.Path("missing").c_str(), s.Path("dst").c_str()), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error: file " + s.Path("missing") + " cannot be opened for read\n");
    EXPECT_FALSE(s.Exists("dst"));
  }
  s.Write("src", "AAAA");
  testing::internal::CaptureStdout();
  EXPECT_EQ(KezRle2File(1, s.Path("src").c_str(), s.dir.c_str()), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Error: file " + s.dir + " cannot be opened for write\n");
}

// A full disk used to go unnoticed and the pass reported success.
TEST(KezRle2, FileEntryReportsWriteFailures) {
  Scratch s;
  s.Write("small", "AAAA");  // fits the stdio buffer: the failure shows at the close
  s.Write("large", RunsInput(9, 200000, 256));
  s.Write("packed", ModelCompress(RunsInput(9, 200000, 256)));
  const char* sources[][2] = {{"small", "1"}, {"large", "1"}, {"packed", "0"}};
  for (const auto& src : sources) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(KezRle2File(int16_t(src[1][0] - '0'), s.Path(src[0]).c_str(), "/dev/full"), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: Cannot write /dev/full\n")
        << src[0];
  }
}

}  // namespace
