// The LZHUF codec run through mox-codec: the fatal read and write errors end the
// process with their line, and damaged streams end normally.
#include <gtest/gtest.h>

#include <string>

#include "tests/cli/harness.h"

namespace {

std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s += static_cast<char>(c);
  return s;
}

struct Case {
  std::string source;
  std::string out;  // expected standard output
  int status;
  std::string plain;  // expected destination
};

TEST(LzhufCodecCli, StreamHeaders) {
  const Case cases[] = {
      {"QV", "\nCan't read\n", 1, ""},
      {Bytes({'Q', 'V', 1, 0, 0}), "\nCan't read\n", 1, ""},
      {"Q", "BAD file ID\n", 0, ""},
      {"", "BAD file ID\n", 0, ""},
      {Bytes({'Q', 'V', 0, 0, 0, 0}), "", 0, ""},
      {Bytes({'Q', 'V', 1, 0, 0, 0, 0xF6, 0x80}), "", 0, "a"},
  };
  for (const Case& c : cases) {
    Scratch s;
    s.Write("in", c.source);
    RunResult r = RunIn(s, MoxCodecBin(), "mox-codec", {"1", "x", "in", "out"});
    EXPECT_EQ(r.out, c.out) << c.source;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(s.Read("out"), c.plain);
  }
}

TEST(LzhufCodecCli, WriteFailureIsFatal) {
  std::string plain;
  for (int k = 0; k < 20000; ++k) plain += static_cast<char>('a' + (k * k) % 23);
  Scratch s;
  s.Write("plain", plain);
  ASSERT_EQ(RunIn(s, MoxCodecBin(), "mox-codec", {"1", "c", "plain", "packed"}).status, 0);
  for (const char* direction : {"c", "x"}) {
    RunOptions run;
    run.program = MoxCodecBin();
    run.args = {"1", direction, direction[0] == 'c' ? "plain" : "packed", "out"};
    run.cwd = s.dir;
    run.file_size_limit = 100;
    RunResult r = RunProgram(run);
    EXPECT_EQ(r.out, "\nCan't write.\n") << direction;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
  }
}

TEST(LzhufCodecCli, DamagedStreamsEndNormally) {
  Scratch s;
  uint32_t x = 7;
  auto next = [&x] { return (x = x * 1103515245u + 12345u) >> 8; };
  for (int k = 0; k < 8; ++k) {
    uint32_t size = 1000 + next() % 30000;
    std::string stream = Bytes({'Q', 'V', static_cast<int>(size & 255), static_cast<int>(size >> 8), 0, 0});
    for (size_t n = next() % 5000; n > 0; --n) stream += static_cast<char>(next());
    s.Write("in", stream);
    RunResult r = RunIn(s, MoxCodecBin(), "mox-codec", {"1", "x", "in", "out"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 0);
    size_t produced = s.Read("out").size();
    EXPECT_GE(produced, size);
    EXPECT_LE(produced, size + 59);
  }
}

}  // namespace
