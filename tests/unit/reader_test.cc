// SPDX-License-Identifier: MIT
#include "container/reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "container/fileutil.h"
#include "platform/file.h"
#include "tests/support/harness.h"
#include "tests/unit/container_test_util.h"

using namespace moxta;

namespace {

using container_test::ChildResult;
using container_test::HeaderBytes;
using container_test::InChild;
using container_test::InDir;
using container_test::Printed;
using container_test::Record;
using container_test::Checksum;

using Files = std::vector<std::string>;

// Names in a directory, sorted.
Files Listing(const std::string& dir) { return ListDirectory(dir); }

// ListMembers prints this head when its second argument is 0 and kTestHead when it is 1. Both are
// compared byte for byte, trailing spaces included.
const char kListHead[] =
    "\n  File name        Size(arc)  method    CRC:arc  CRC:ext \n"
    "  ---------------- ---------- --------- -------- --------\n";
const char kTestHead[] = "\n  File name        method CRC  \n  ---------------- ------ ---- \n";
// ListMembers ends a damaged walk with this text, while ExtractMembers prints kWalkCorrupt for the
// same damage.
const char kCorrupt[] = "Error: Archive corrupted (end truncated) \n";
const char kWalkCorrupt[] = "Warning: The archive is corrupted\n";

// A stored member with both checksums set.
std::string Stored(const std::string& name, const std::string& data) {
  // Method -1 keeps the bytes as they are, so one checksum serves for both the packed and the
  // unpacked data.
  return Record(name, -1, static_cast<int32_t>(data.size()), Checksum(data), 1, Checksum(data), 1) +
         data;
}

// The table pins down how this matcher differs from a shell's. A used-up pattern matches whatever
// is left of the name, so "A" takes "ABC.TXT" and "" takes "README". A star stops at the first
// place where the next pattern character fits and does not try again: in "X.Y.TXT", "*.TXT"
// settles on the first dot, then compares "TXT" with "Y.T" and fails. Before a "?" the star takes
// nothing, so "*?X" matches "AX" but not "ABX". Letter case counts.
TEST(MatchWildcard, Rules) {
  struct Case {
    const char* pattern;
    const char* name;
    int match;
  } cases[] = {
      {"*.*", "README", 0},     {"*.*", "A.TXT", 1},     {"*", "README", 1},
      {"", "README", 1},        {"", "", 1},             {"*", "", 1},
      {"A", "ABC.TXT", 1},      {"A?", "A", 0},          {"A?", "AB", 1},
      {"*.TXT", "X.TXT", 1},    {"*.TXT", "X.Y.TXT", 0}, {"*.txt", "X.TXT", 0},
      {"*?X", "AX", 1},         {"*?X", "ABX", 0},       {"*.TXT", "A.TXT.BAK", 1},
      {"**.C", "A.C", 1},       {"*X", "ABC", 0},        {"?", "", 0},
      {"A*", "A", 1},           {"ABC", "AB", 0},        {"*C*", "ABCD", 1},
      {"A*B*C", "AxxBxxC", 1},  {"A*C", "ACBC", 1},      {"*B.C", "AB.BC", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchWildcard(c.pattern, c.name), c.match) << c.pattern << " / " << c.name;
  }
}

TEST(ListMembers, BothTablesByteForByte) {
  Scratch s;
  const std::string long_name(48, 'L');  // fills the field: no terminator
  // The method field is read by its low 16 bits: 0x10000 becomes 0 and lists as SIXPACK, 0xFFFF
  // becomes -1 and lists as SOLID. A checksum whose set flag is 0 lists as ffffffff, whatever
  // value the record holds.
  s.Write("seq", Stored("A.TXT", "abc") + Record("B", 7, 0, 0, 0) +
                     Record(long_name, 0x10000, 5, 0x1f, 1, 0x2a, 1) + "12345" +
                     Record("C", 0xFFFF, 2, 0, 0, 0xabcdef, 1) + "zz");
  std::string out;
  out = Printed([&] { EXPECT_EQ(ListMembers(s.Path("seq").c_str(), 0), 0); });
  EXPECT_EQ(out, std::string(kListHead) +
                     "             A.TXT 3          -SOLID  - 3247080 3247080\n"
                     "                 B 0          -UNKNOWN- ffffffff ffffffff\n"
                     "  " + long_name + " 5          -SIXPACK-   1f   2a\n"
                     "                 C 2          -SOLID  - ffffffff abcdef\n");
  out = Printed([&] { EXPECT_EQ(ListMembers(s.Path("seq").c_str(), 1), 1); });
  EXPECT_EQ(out, std::string(kTestHead) +
                     "             A.TXT pass   ???? \n"
                     "                 B fail   NONE \n"
                     "  " + long_name + " pass   ???? \n"
                     "                 C pass   NONE \n");
}

TEST(ListMembers, EmptyAndMissingSequences) {
  Scratch s;
  s.Write("empty", "");
  // An empty sequence is a valid one without members, so even test mode returns 0 after the bare
  // head.
  EXPECT_EQ(Printed([&] { EXPECT_EQ(ListMembers(s.Path("empty").c_str(), 1), 0); }), kTestHead);
  // The head is printed before the open is attempted, so it comes ahead of the error.
  EXPECT_EQ(Printed([&] { EXPECT_EQ(ListMembers(s.Path("none").c_str(), 0), 1); }),
            std::string(kListHead) + "Error: Cannot read the extracted library file\n");
}

// Sequences whose records can't be walked: each case lists, then extracts "*".
TEST(MemberWalk, DamagedSequencesEndTheWalk) {
  // The row has no newline of its own. ListMembers ends the row only after it has got past the
  // member's data, so a member with a bad size has the error on the same line.
  const std::string row_a = "             A.TXT 3          -SOLID  - 3247080 3247080";
  const std::string extract_a = "  Extracting A.TXT ...done\n";
  // A record takes 124 bytes, so the 50 or 100 bytes of filler are a damaged record and not a
  // clean end. With size -5 the member is listed, but extraction stops before naming it. With size
  // 0x7fffffff the A.TXT record lies inside the data H claims, so it is neither listed nor
  // extracted; H is still created.
  struct Case {
    const char* what;
    std::string bytes;
    std::string listed;     // after the table head
    std::string extracted;  // from ExtractMembers with "*"
    Files left;             // files beside the sequence afterwards
  } cases[] = {
      {"record cut short", Stored("A.TXT", "abc") + std::string(50, 'j'),
       row_a + "\n" + kCorrupt, extract_a + kWalkCorrupt, {"A.TXT"}},
      {"only part of a record", std::string(100, 'j'), kCorrupt, kWalkCorrupt, {}},
      {"negative size", Stored("A.TXT", "abc") + Record("N", -1, -5, 0, 0) + "abcdefgh",
       row_a + "\n                 N -5         -SOLID  - ffffffff ffffffff" + kCorrupt,
       extract_a + kWalkCorrupt, {"A.TXT"}},
      {"size beyond the end", Record("H", -1, 0x7fffffff, 0, 0) + "abc" + Stored("A.TXT", "abc"),
       "                 H 2147483647 -SOLID  - ffffffff ffffffff" + std::string(kCorrupt),
       "  Extracting H ...Error: Cannot read whatever it is, file truncated\ndone\n", {"H"}},
  };
  for (const Case& c : cases) {
    Scratch s;
    s.Write("seq", c.bytes);
    // Members are written to the current directory, so each case moves into a scratch directory of
    // its own and s.Files() sees just what that case made.
    InDir here(s.dir);
    EXPECT_EQ(Printed([] { EXPECT_EQ(ListMembers("seq", 0), 1); }), kListHead + c.listed)
        << c.what;
    EXPECT_EQ(Printed([] { EXPECT_EQ(ExtractMembers("seq", "*"), 1); }), c.extracted) << c.what;
    Files left = c.left;
    // Appending keeps the expected list sorted, because the capitals in "A.TXT" and "H" come
    // before "s" in byte order.
    left.push_back("seq");
    EXPECT_EQ(s.Files(), left) << c.what;
  }
  // A member whose data reaches past the end is skipped only when it is not wanted.
  Scratch s;
  s.Write("seq", Record("H", -1, 0x7fffffff, 0, 0) + "abc");
  InDir here(s.dir);
  // Skipping H fails and gives the walk's warning. When H was wanted, in the last case above, the
  // copy reported the short data instead and no warning followed.
  EXPECT_EQ(Printed([] { EXPECT_EQ(ExtractMembers("seq", "*.TXT"), 1); }), kWalkCorrupt);
}

TEST(MemberWalk, SequencesBeyondTwoGigabytes) {
  Scratch s;
  InDir here(s.dir);
  // Sparse: one member of 2 GiB - 1 zero bytes, then a small one behind it.
  const int64_t second = 124 + int64_t{0x7fffffff};
  {
    OpenFile f("seq", "wb");
    ASSERT_TRUE(f);
    std::string first = Record("ZERO", -1, 0x7fffffff, 0, 0), tail = Stored("S.TXT", "hi");
    fwrite(first.data(), 1, first.size(), f.f);
    // Seeking past the end leaves a hole that reads as zeros, so little disk space is used. The
    // offset is 124 + 2147483647 = 2147483771, more than a signed 32-bit position can hold.
    ASSERT_TRUE(SeekTo(f.f, second, SEEK_SET));
    fwrite(tail.data(), 1, tail.size(), f.f);
    ASSERT_TRUE(CloseChecked(f));
  }
  EXPECT_EQ(Printed([] { EXPECT_EQ(ListMembers("seq", 0), 0); }),
            std::string(kListHead) +
                "              ZERO 2147483647 -SOLID  - ffffffff ffffffff\n"
                "             S.TXT 2          -SOLID  - d5400 d5400\n");
  // "S*" passes over ZERO, so the walk has to seek across the 2 GiB member without copying it.
  EXPECT_EQ(Printed([] { EXPECT_EQ(ExtractMembers("seq", "S*"), 0); }),
            "  Extracting S.TXT ...done\n");
  EXPECT_EQ(s.Read("S.TXT"), "hi");
}

TEST(ExtractMembers, WritesOnlyIntoTheCurrentDirectory) {
  Scratch s;
  mkdir(s.Path("work").c_str(), 0700);
  InDir here(s.Path("work"));
  SetTempCounter(39);
  // With the counter at 39 this call uses up 39.tmp. Members by that name and by the next one are
  // both refused below.
  ASSERT_EQ(NextTempName(), "39.tmp");  // taken by the run, never made
  // The extraction's temporary name is then 40.tmp.
  const std::string stored = Stored("ok.txt", "plain");
  std::string bad_crc = Stored("bad.txt", "bytes");
  // The record keeps the checksum of "bytes" while the data becomes "byter".
  bad_crc[bad_crc.size() - 1] ^= 1;
  std::string packed_bad = Record("packed.bad", 2, 3, 0x1234, 1) + "xyz";
  // Directory parts are cut off at "/" and at "\\", so "../up.txt" lands as up.txt and "x/" is
  // left with an empty name that can't be opened. The good member at the end shows that the walk
  // goes on after each failure.
  const std::string seq = Stored("../up.txt", "u") + Stored("C:\\d\\w.txt", "w") + stored +
                      bad_crc + Stored("seq", "not over the sequence") +
                      Record("40.tmp", 7, 1, Checksum("t"), 1) + "t" + Stored("39.tmp", "k") +
                      Stored("x/", "e") + Record("odd", 7, 1, Checksum("q"), 1) + "q" +
                      packed_bad + Stored("last", "end");
  s.Write("work/seq", seq);
  // Six members fail, yet the result is 1: ExtractMembers returns a status, not the number of
  // errors.
  std::string out = Printed([] { EXPECT_EQ(ExtractMembers("seq", "*"), 1); });
  EXPECT_EQ(out,
            "  Extracting ../up.txt ...done\n"
            "  Extracting C:\\d\\w.txt ...done\n"
            "  Extracting ok.txt ...done\n"
            "  Extracting bad.txt ...Error: CRC does not match\ndone\n"
            "  Extracting seq ...Error: Cannot open seq for write\ndone\n"
            "  Extracting 40.tmp ...Error: Cannot open 40.tmp for write\ndone\n"
            "  Extracting 39.tmp ...Error: Cannot open 39.tmp for write\ndone\n"
            "  Extracting x/ ...Error: Cannot open  for write\ndone\n"
            "  Extracting odd ...done\n"  // no codec for method 7: nothing made
            "  Extracting packed.bad ...Error: CRC does not match\ndone\n"
            "  Extracting last ...done\n");
  EXPECT_EQ(s.Files(), Files{"work"});  // nothing went into the parent
  // bad.txt and packed.bad are absent because a checksum mismatch leaves no output, and no
  // temporary file remains either.
  EXPECT_EQ(Listing("."), (Files{"last", "ok.txt", "seq", "up.txt", "w.txt"}));
  EXPECT_EQ(s.Read("work/up.txt"), "u");
  EXPECT_EQ(s.Read("work/w.txt"), "w");
  EXPECT_EQ(s.Read("work/ok.txt"), "plain");
  EXPECT_EQ(s.Read("work/last"), "end");
  // The member named "seq" must not overwrite the sequence while it is being read.
  EXPECT_EQ(s.Read("work/seq"), seq);
}

TEST(ExtractMembers, EmptyAndMissingSequences) {
  Scratch s;
  InDir here(s.dir);
  s.Write("empty", "");
  EXPECT_EQ(Printed([] { EXPECT_EQ(ExtractMembers("empty", "*.*"), 0); }), "");
  EXPECT_EQ(Printed([] { EXPECT_EQ(ExtractMembers("none", "*.*"), 1); }),
            "Error: Cannot read the extracted library file\n");
  EXPECT_EQ(s.Files(), Files{"empty"});
}

TEST(CopyOutBody, ShowsTheCommentAndTestsTheBody) {
  Scratch s;
  InDir here(s.dir);
  // The length 5 keeps the zero byte inside the comment; without it the string would end after
  // "c". The comment must come out whole, zero byte included.
  const std::string comment("c\0m\nt", 5), body = Stored("A", "data");
  s.Write("a.mox", HeaderBytes(0, -1, Checksum(body), 1, 5) + comment + body);
  EXPECT_EQ(Printed([] { EXPECT_EQ(CopyOutBody("a.mox", "out"), 0); }), comment);
  EXPECT_EQ(s.Read("out"), body);

  std::string altered = body;
  // The body is a 124-byte record and "data", so offset 126 is the "t", which becomes "T". The
  // checksum in the header covers the whole body.
  altered[126] ^= 0x20;
  s.Write("b.mox", HeaderBytes(0, -1, Checksum(body), 1, 5) + comment + altered);
  EXPECT_EQ(Printed([] { EXPECT_EQ(CopyOutBody("b.mox", "out"), 1); }),
            comment + "Error: CRC check failed the extracted archive\n");
  // The first call left a good "out" here; the failed check removes it.
  EXPECT_FALSE(s.Exists("out"));

  // No stored checksum: nothing to test.
  s.Write("c.mox", HeaderBytes(1, 0, 0x1234, 0, 0) + altered);
  EXPECT_EQ(Printed([] { EXPECT_EQ(CopyOutBody("c.mox", "out"), 0); }), "");
  EXPECT_EQ(s.Read("out"), altered);

  s.Write("v.mox", HeaderBytes(0, -1, 0, 0, 2, 4) + "hi" + body);
  EXPECT_EQ(Printed([] { EXPECT_EQ(CopyOutBody("v.mox", "out"), 1); }),
            "hiError: Wrong version archive. Cannot access its contents\n");
  // "out" held the altered body from the call before, so its old content is gone even though the
  // version was refused.
  EXPECT_EQ(s.Read("out"), "");

  // A comment longer than the file: what there is is shown, the body is empty.
  s.Write("l.mox", HeaderBytes(0, -1, 0, 1, 1000) + "short");
  // The header has a checksum of 0 marked as set, which an empty body meets, so this counts as
  // success.
  EXPECT_EQ(Printed([] { EXPECT_EQ(CopyOutBody("l.mox", "out"), 0); }), "short");
  EXPECT_EQ(s.Read("out"), "");

  s.Write("out", "old");
  EXPECT_EQ(Printed([] { EXPECT_EQ(CopyOutBody("none.mox", "out"), 1); }),
            "Error: File unable to open, body unextractable\n");
  // The archive is opened before the output, so a failed open leaves an existing file as it was.
  EXPECT_EQ(s.Read("out"), "old");
  mkdir("adir", 0700);
  EXPECT_EQ(Printed([] { EXPECT_EQ(CopyOutBody("a.mox", "adir"), 1); }),
            "Error: File adir unable to open\n");
}

TEST(CopyOutMember, CopiesAndReportsShortData) {
  Scratch s;
  InDir here(s.dir);
  // Two whole 8192-byte blocks and 5 bytes more, so that the copy also handles a partial block.
  std::string data(2 * 8192 + 5, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  s.Write("seq", "pre" + data + "post");
  EntryHeader e = {};
  e.arc_crc = Checksum(data);
  e.arc_crc_set = 1;
  const int64_t end = 7 + static_cast<int64_t>(data.size());  // after "post"
  const int64_t size = static_cast<int64_t>(data.size());
  // Tells an output that does not exist from one that exists but is empty, as in the last case.
  const std::string kGone = "(gone)";
  // Of 30000 bytes asked for, 16393 remain: two full blocks and 9 bytes that are dropped. That
  // prefix stays if no checksum is stored, but a mismatch removes it and adds a second error. When
  // the output can't be opened, the stream still moves on by the count, to 3 + 8000 = 8003, so
  // that a walk would find the next record.
  struct Case {
    int64_t count;
    uint32_t crc;
    int32_t crc_set;
    const char* output;
    std::string printed;
    int errors;
    int64_t after;     // stream position afterwards
    std::string left;  // what the output holds afterwards
  } cases[] = {
      {size, Checksum(data), 1, "out", "", 0, 3 + size, data},
      {size, 99, 1, "out", "Error: CRC does not match\n", 1, 3 + size, kGone},
      // Two whole blocks are copied, the third is cut short and left out.
      {30000, 0, 0, "out", "Error: Cannot read whatever it is, file truncated\n", 1, end,
       data.substr(0, 2 * 8192)},
      {30000, 5, 1, "out",
       "Error: Cannot read whatever it is, file truncated\nError: CRC does not match\n", 2, end,
       kGone},
      {8000, 0, 0, "adir/x", "Error: Cannot open adir/x for write\n", 1, 8003, kGone},
      {0, 0, 1, "out", "", 0, 3, ""},
  };
  for (const Case& c : cases) {
    // Without this, the output of an earlier case could pass for this one's.
    remove("out");
    OpenFile in("seq", "rb");
    ASSERT_TRUE(in);
    ASSERT_TRUE(SeekTo(in.f, 3, SEEK_SET));
    e.arc_crc = c.crc;
    e.arc_crc_set = c.crc_set;
    std::string out =
        Printed([&] { EXPECT_EQ(CopyOutMember(in.f, c.output, c.count, e), c.errors); });
    EXPECT_EQ(out, c.printed) << c.count;
    EXPECT_EQ(TellPos(in.f), c.after) << c.count;
    EXPECT_EQ(s.Exists("out") ? s.Read("out") : kGone, c.left) << c.count;
  }
  // The last block cut short: nothing of it is written, and no checksum is stored.
  OpenFile in("seq", "rb");
  // Position 16389 of 16396 leaves 7 bytes for the 100 requested. The short block is the final one
  // here, which adds "at end" to the message; in the 30000-byte cases another block was still due.
  ASSERT_TRUE(SeekTo(in.f, int64_t(data.size()), SEEK_SET));
  e.arc_crc_set = 0;
  EXPECT_EQ(Printed([&] { EXPECT_EQ(CopyOutMember(in.f, "tail", 100, e), 1); }),
            "Error: Cannot read whatever it is, file truncated at end\n");
  EXPECT_EQ(s.Read("tail"), "");
}

// A full disk while the body or a member is copied out.
TEST(Reader, WriteFailuresRemoveTheOutput) {
  Scratch s;
  const std::string body(20000, 'b');
  s.Write("a.mox", HeaderBytes(0, -1, 0, 0, 0) + body);
  s.Write("seq", Stored("M.TXT", body) + Stored("N.TXT", "n"));
  // With 8192 given to InChild, the 20000-byte body can't be written in full, while the one-byte
  // N.TXT below still can.
  ChildResult r = InChild(s.dir, 8192, false, [] { return CopyOutBody("a.mox", "out"); });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Error: Cannot write out\n");
  r = InChild(s.dir, 8192, false, [] { return ExtractMembers("seq", "*"); });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "  Extracting M.TXT ...Error: Cannot write M.TXT\ndone\n"
                   "  Extracting N.TXT ...done\n");
  // Neither "out" nor M.TXT is left half written, and the failure of M.TXT did not stop N.TXT.
  EXPECT_EQ(s.Files(), (Files{"N.TXT", "a.mox", "seq"}));
}

}  // namespace
