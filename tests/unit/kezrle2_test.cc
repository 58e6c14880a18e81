// SPDX-License-Identifier: MIT
#include "methods/kezrle2.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/unit/runlength_test_util.h"

using namespace moxta;

namespace {

using namespace runlength_test;

// Builds the expected stream independently of the codec: the chosen escape byte first, then the
// runs coded with it. A count byte must not equal the escape, so counts from the escape upward are
// stored one higher. That leaves 254 as the longest run in one record: with escape 0 it is stored
// as 0xff.
std::string ModelCompress(const std::string& in) {
  long freq[256] = {};
  // Unsigned, since a signed char from 0x80 up would index before the array.
  for (unsigned char c : in) ++freq[c];
  int e = 0;
  for (int v = 1; v < 256; ++v) {
    // Strictly less, so the lowest value wins a tie; an absent value counts 0, and empty input
    // gives 0.
    if (freq[v] < freq[e]) e = v;
  }
  return std::string(1, static_cast<char>(e)) + ModelRuns(in, e, 254, e);
}

const RleCodec kCodec = {KezRle2CompressStream, KezRle2ExpandStream, 3, ModelCompress};

// Every value 0x00..0xFF except `skip`, `times` times over, with no two neighbours equal.
std::string AllValuesBut(int skip, int times) {
  std::string s;
  for (int t = 0; t < times; ++t) {
    // Ascending order keeps neighbours different even between passes (0xff, then 0x00); a `skip`
    // of -1 leaves nothing out.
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
  // In the fourth case 0x41 is the lowest absent value and so the escape: the run of 65 is stored
  // as 0x42, the run of 64 as 0x40. A run of 300 splits into 254 and 46, stored as 0xff and 0x2f.
  // A lone escape in the data is doubled.
  CheckStreamsBothWays(kCodec, {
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
                               });
}

TEST(KezRle2, ExpandsEveryCountByte) {
  // With escape 0x10, count byte 0x05 means 5 but 0x20 means 0x1f; with escape 0, count byte 1
  // means 0 and writes nothing.
  CheckExpands(kCodec, {
                           {"", ""},
                           // count 0: the record writes nothing
                           {"X", Bytes({0x41, 0x41, 0x00, 0x42, 0x58})},
                           {Rep(5, 'A'), Bytes({0x10, 0x10, 0x05, 0x41})},
                           {Rep(0x1f, 'A'), Bytes({0x10, 0x10, 0x20, 0x41})},
                           {"\x10", Bytes({0x10, 0x10, 0x10})},
                           {Rep(254, '\0'), Bytes({0x00, 0x00, 0xff, 0x00})},
                           {Rep(254, 'A'), Bytes({0xff, 0xff, 0xfe, 0x41})},
                           {"", Bytes({0x00, 0x00, 0x01, 0x41})},
                       });
}

TEST(KezRle2, PrematureEndKeepsTheBytesBefore) {
  // The leading 0x41 is the escape. A stream ending right after a later escape fails in the
  // "code", one ending after the count in the "packet"; runs already complete stay in the output.
  CheckPrematureEnds(
      kCodec,
      {
          {Bytes({0x41, 0x41}), "", "Error: Premature EOF encountered in KezRLE-2 code\n"},
          {Bytes({0x41, 0x41, 0x03}), "", "Error: Premature EOF encountered in KezRLE-2 packet\n"},
          {Bytes({0x41, 0x58, 0x41, 0x03, 0x59, 0x41}), "XYYY",
           "Error: Premature EOF encountered in KezRLE-2 code\n"},
          {Bytes({0x41, 0x58, 0x41, 0x03, 0x59, 0x41, 0x03}), "XYYY",
           "Error: Premature EOF encountered in KezRLE-2 packet\n"},
      });
}

TEST(KezRle2, MatchesTheModelAndRoundTrips) { CheckMatchesTheModel(kCodec, 2, 5); }

TEST(KezRle2, LongRunOverManyBlocks) { CheckLongRunOverManyBlocks(kCodec); }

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
    // The pass must end at the start, or the encoding after it would miss data.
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
  // Without this close the reader would wait for more input instead of reaching the end.
  close(fds[1]);
  FILE* in = fdopen(fds[0], "rb");
  FILE* out = tmpfile();
  CodecCall call;
  EXPECT_EQ(KezRle2CompressStream(call, in, out), CodecStatus::kNoRewind);
  // Not even the escape byte may be written before the refusal.
  EXPECT_EQ(ftell(out), 0);
  fclose(in);
  fclose(out);
}

TEST(KezRle2, FileEntryReportsOpenFailures) { CheckOpenFailures(kCodec); }

// A full disk used to go unnoticed and the pass reported success.
TEST(KezRle2, FileEntryReportsWriteFailures) { CheckWriteFailures(kCodec); }

}  // namespace
