// SPDX-License-Identifier: MIT
// The LZHUF codec run through mox-codec: the fatal read and write errors end the
// process with their line, and damaged streams end within their bounds.
#include <gtest/gtest.h>

#include <string>

#include "tests/cli/archive_util.h"
#include "tests/cli/programs.h"

namespace {

using archive_test::Checksum;
using archive_test::Encode;
using archive_test::Header;

std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s += static_cast<char>(c);
  return s;
}

// Runs a program in `s` with files limited to 1 MiB, so that an expansion that
// runs away ends in "Can't write." instead of filling the disk.
RunResult RunBounded(const Scratch& s, const std::string& program,
                     const std::vector<std::string>& args) {
  RunOptions run = OptionsIn(s, program, "moxta", args);
  if (!WindowsMode()) run.file_size_limit = 1 << 20;  // Windows has no such limit
  return RunProgram(run);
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
      {"Q", "BAD file ID\n", 1, ""},
      {"", "BAD file ID\n", 1, ""},
      {Bytes({'Q', 'V', 0, 0, 0, 0}), "", 0, ""},
      {Bytes({'Q', 'V', 1, 0, 0, 0, 0xF6, 0x80}), "", 0, "a"},
      // 4 GiB claimed over one byte: a match of ten spaces (its position read
      // from nine zero bits), then the bits run out; the ten bytes stay.
      {Bytes({'Q', 'V', 0xFF, 0xFF, 0xFF, 0xFF, 0x93}), "\nCan't read\n", 1,
       std::string(10, ' ')},
  };
  for (const Case& c : cases) {
    Scratch s;
    s.Write("in", c.source);
    RunResult r = RunBounded(s, MoxCodecBin(), {"1", "x", "in", "out"});
    EXPECT_EQ(r.out, c.out) << c.source;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(s.Read("out"), c.plain);
  }
}

TEST(LzhufCodecCli, WriteFailureIsFatal) {
  SKIP_IN_WINDOWS_MODE(kNoFileSizeLimit);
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

// Random bit strings: the stated size (up to 59 bytes more), or the fatal read
// error with fewer bytes when the bits run out more than 16 bits early.
TEST(LzhufCodecCli, DamagedStreamsStayBounded) {
  Scratch s;
  uint32_t x = 7;
  auto next = [&x] { return (x = x * 1103515245u + 12345u) >> 8; };
  int ran_out = 0;
  for (int k = 0; k < 8; ++k) {
    uint32_t size = 1000 + next() % 30000;
    std::string stream = Bytes({'Q', 'V', static_cast<int>(size & 255), static_cast<int>(size >> 8), 0, 0});
    for (size_t n = next() % 5000; n > 0; --n) stream += static_cast<char>(next());
    s.Write("in", stream);
    RunResult r = RunBounded(s, MoxCodecBin(), {"1", "x", "in", "out"});
    size_t produced = s.Read("out").size();
    if (r.status == 1) {
      ++ran_out;
      EXPECT_EQ(r.out, "\nCan't read\n");
      EXPECT_LT(produced, size);
      continue;
    }
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_GE(produced, size);
    EXPECT_LE(produced, size + 59);
  }
  EXPECT_GT(ran_out, 0);
  EXPECT_LT(ran_out, 8);
}

// A solid LZHUF archive with a valid body checksum over `body`.
std::string SolidLzhuf(const std::string& body) {
  Header h;
  h.layout = 1;
  h.method = 1;
  h.body_crc = Checksum(body);
  h.body_crc_set = 1;
  return Encode(h) + body;
}

// 42 bytes of archive whose body claims 4 GiB: every reading command stops at
// once with the fatal line, and no temporary file stays (it used to be 4 GiB).
TEST(LzhufCodecCli, ArchiveClaimingFourGigabytesStopsAtOnce) {
  const std::string archive = SolidLzhuf(Bytes({'Q', 'V', 0xFF, 0xFF, 0xFF, 0xFF}));
  ASSERT_EQ(archive.size(), 42u);
  for (bool full : {true, false}) {
    for (const char* command : {"v", "t", "e"}) {
      Scratch s;
      s.Write("big.mox", archive);
      RunResult r = RunBounded(s, full ? MoxtaBin() : MoxtaxBin(), {command, "big.mox"});
      const std::string fatal = "\nCan't read\n";
      ASSERT_GE(r.out.size(), fatal.size()) << command;
      EXPECT_EQ(r.out.substr(r.out.size() - fatal.size()), fatal) << command;
      EXPECT_EQ(r.status, 1) << command;
      EXPECT_EQ(s.Files(), std::vector<std::string>{"big.mox"}) << command;
    }
  }
}

// A solid update over a body that is no LZHUF stream stops: it used to go on
// and write an archive without the old members.
TEST(LzhufCodecCli, SolidUpdateStopsAtABadIdentifier) {
  const std::string archive = SolidLzhuf(Bytes({'X', 'V', 1, 0, 0, 0, 0xF6, 0x80}));
  Scratch s;
  s.Write("arc.mox", archive);
  s.Write("new.txt", "new\n");
  RunResult r = RunIn(s, MoxtaBin(), "moxta", {"a", "-S", "arc.mox", "new.txt"});
  EXPECT_EQ(r.out, MoxtaBanner() +
                       "Updating arc.mox (solid) : \n"
                       "  Previously compressed with LZHuf, by Tamblin, mods. by Brisco\n"
                       "BAD file ID\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(s.Read("arc.mox"), archive);
  EXPECT_EQ(s.Files(), (std::vector<std::string>{"arc.mox", "new.txt"}));
}

}  // namespace
