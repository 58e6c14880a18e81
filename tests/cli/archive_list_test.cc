// SPDX-License-Identifier: MIT
// V and T on hand-made archives: headings, the summary row, both tables, the
// comment, and what a damaged header or member does to them. Each case runs in
// both editions, which must print the same apart from the banner.
#include <gtest/gtest.h>

#include "tests/cli/archive_util.h"
#include "tests/cli/programs.h"

namespace {

using namespace archive_test;

// Hand-made archives go through the list, test and extract commands, and the complete output is
// compared with text built by the same row helpers. A case usually encodes a header and members,
// writes them to its own scratch directory and passes the command to Both, which checks and strips
// each edition's banner and returns the shared output and status. Because the whole text is
// compared, carriage returns, blank padding and the order of summary, comment and table count as
// much as the rows. Several cases also compare the directory listing afterwards, so that a
// leftover working file fails them.
struct Outcome {
  std::string out;  // after the banner
  int status;
};

// Runs the command in moxta and moxtax on the same files; both must agree.
Outcome Both(const Scratch& s, const std::vector<std::string>& args) {
  // The two runs follow each other in one directory, so the second also meets whatever the first
  // one extracted.
  RunResult full = RunIn(s, MoxtaBin(), "moxta", args);
  RunResult reader = RunIn(s, MoxtaxBin(), "moxtax", args);
  EXPECT_EQ(full.out.compare(0, MoxtaBanner().size(), MoxtaBanner()), 0) << full.out;
  EXPECT_EQ(reader.out.compare(0, MoxtaxBanner().size(), MoxtaxBanner()), 0) << reader.out;
  // Clamping the offset keeps substr from throwing when a program printed less than its banner;
  // the case then fails through the expectations instead of an exception.
  Outcome o{full.out.substr(std::min(full.out.size(), MoxtaBanner().size())), full.status};
  EXPECT_EQ(reader.out.substr(std::min(reader.out.size(), MoxtaxBanner().size())), o.out);
  EXPECT_EQ(reader.status, o.status);
  EXPECT_EQ(full.err, "");
  EXPECT_EQ(reader.err, "");
  return o;
}

// Builds just the record, unlike StoredMember, so that a test can change fields before encoding.
// The caller must append exactly the same data after the encoded record, because stored_size is
// taken from it.
Entry StoredEntry(const std::string& name, const std::string& data) {
  Entry e;
  e.name = name;
  e.stored_size = static_cast<uint32_t>(data.size());
  e.arc_crc = e.ext_crc = Checksum(data);
  e.arc_crc_set = e.ext_crc_set = 1;
  return e;
}

// The checksum covers the compressed body and not the comment, which sits between header and body.
// The layout parameter lets a case try another value whose lowest bit is set.
std::string Solid(const std::string& inner, int method, const std::string& comment = "",
                  uint32_t layout = 1) {
  std::string body = Codec(method, "c", inner);
  Header h;
  h.layout = layout;
  h.method = static_cast<uint32_t>(method);
  h.body_crc = Checksum(body);
  h.body_crc_set = 1;
  h.comment_length = static_cast<uint32_t>(comment.size());
  return Encode(h) + comment + body;
}

TEST(ArchiveList, DistributedTablesAndComment) {
  Scratch s;
  Entry plain = StoredEntry("a.txt", "alpha");
  Entry no_crc = StoredEntry("nocrc", "xyz");
  // Clearing the flags while the values stay filled in shows that the flags decide: the listing is
  // expected to print ffffffff twice, and the test to print NONE.
  no_crc.arc_crc_set = 0;
  no_crc.ext_crc_set = 0;
  // At 25 characters the name overruns the 16-wide column, which is a minimum width, so the row
  // grows and nothing is cut off. Its empty data is expected to have checksum 0.
  Entry long_name = StoredEntry("a-name-longer-than-16.dat", "");
  Entry other = StoredEntry("b", "beta");
  other.method = 2;  // listed with its tag; the data is not looked at
  std::string body = Encode(plain) + "alpha" + Encode(no_crc) + "xyz" + Encode(long_name) +
                     Encode(other) + "beta";
  s.Write("arc.mox", Distributed(body, "Note\r\n"));

  // The extra argument matches no member, yet all four rows are expected: v does not filter by
  // name.
  Outcome v = Both(s, {"v", "arc", "nothing-matches-this"});
  EXPECT_EQ(v.out, "Listing arc.mox : \nNote\r\n" + std::string(kListHead) +
                       ListRow("a.txt", 5, -1, Checksum("alpha"), Checksum("alpha")) +
                       ListRow("nocrc", 3, -1, 0xFFFFFFFFu, 0xFFFFFFFFu) +
                       ListRow("a-name-longer-than-16.dat", 0, -1, 0, 0) +
                       ListRow("b", 4, 2, Checksum("beta"), Checksum("beta")));
  EXPECT_EQ(v.status, 0);

  // Here the comment follows the summary row, while v prints it straight after the heading line.
  Outcome t = Both(s, {"t", "arc"});
  EXPECT_EQ(t.out, "Testing arc.mox : \n" + std::string(kSummaryPass) + "Note\r\n" + kTestHead +
                       TestRow("a.txt") + TestRow("nocrc", true, false) +
                       TestRow("a-name-longer-than-16.dat") + TestRow("b"));
  EXPECT_EQ(t.status, 0);
  std::vector<std::string> left = {"arc.mox"};
  EXPECT_EQ(s.Files(), left);
}

// A solid archive has to be expanded before its members can be read, so "Extracting" appears
// first. The ten blanks and the carriage return after the comment are as wide as that word and
// wipe it from a terminal line.
TEST(ArchiveList, SolidShowsExtractingWhileExpanding) {
  Scratch s;
  std::string inner = StoredMember("one", "1") + StoredMember("two.bin", Binary(10000));
  s.Write("arc.mox", Solid(inner, 2, "(c)"));
  Outcome v = Both(s, {"v", "arc"});
  EXPECT_EQ(v.out, "Listing arc.mox : \nExtracting\r(c)          \r" + std::string(kListHead) +
                       ListRow("one", 1, -1, Checksum("1"), Checksum("1")) +
                       ListRow("two.bin", 10000, -1, Checksum(Binary(10000)), Checksum(Binary(10000))));
  EXPECT_EQ(v.status, 0);
  Outcome t = Both(s, {"t", "arc"});
  EXPECT_EQ(t.out, "Testing arc.mox : \n" + std::string(kSummaryPass) +
                       "Extracting\r(c)          \r" + kTestHead + TestRow("one") +
                       TestRow("two.bin"));
  EXPECT_EQ(t.status, 0);
  // The expanded inner library must be gone again after both commands.
  std::vector<std::string> left = {"arc.mox"};
  EXPECT_EQ(s.Files(), left);
}

// With a header and no members, the headings still appear, extraction prints just its scanning
// line, and the status stays 0.
TEST(ArchiveList, EmptyArchive) {
  Scratch s;
  s.Write("arc.mox", Distributed(""));
  Outcome v = Both(s, {"v", "arc"});
  EXPECT_EQ(v.out, "Listing arc.mox : \n" + std::string(kListHead));
  EXPECT_EQ(v.status, 0);
  Outcome t = Both(s, {"t", "arc.mox"});
  EXPECT_EQ(t.out, "Testing arc.mox : \n" + std::string(kSummaryPass) + kTestHead);
  EXPECT_EQ(t.status, 0);
  Outcome e = Both(s, {"e", "arc"});
  EXPECT_EQ(e.out, "Scanning arc.mox (distributed) : \n");
  EXPECT_EQ(e.status, 0);
}

// Layout and method are judged separately and each failure adds one to the count, so layout 2 with
// method 0x10007 gives 2 errors. Method 0xffffffff passes, being the stored form of -1. After a
// failed header the error line takes the place of the member table.
TEST(ArchiveList, HeaderFieldsTheTestFails) {
  struct Case {
    uint32_t layout;
    uint32_t method;
    std::string summary;  // the summary row after "  PASS "
    int errors;
  };
  const Case cases[] = {
      {2, 0xFFFFFFFFu, "fail pass   unknown  none \n\n", 1},
      {3, 2, "fail pass   unknown  none \n\n", 1},
      {0xFFFFFFFFu, 2, "fail pass   unknown  none \n\n", 1},
      {1, 7, "pass fail   unknown  none \n\n", 1},
      {2, 0x10007, "fail fail   unknown  none \n\n", 2},
  };
  for (const Case& c : cases) {
    Scratch s;
    Header h;
    h.layout = c.layout;
    h.method = c.method;
    s.Write("arc.mox", Encode(h));
    Outcome t = Both(s, {"t", "arc"});
    EXPECT_EQ(t.out, "Testing arc.mox : \n"
                     "  ID   type method filesize CRC  \n  ---- ---- ------ -------- ---- \n"
                     "  PASS " + c.summary + "Error: " + std::to_string(c.errors) +
                         " errors detected in archive\n")
        << c.layout;
    EXPECT_EQ(t.status, 1);
  }
}

// Layout 2 is binary 10, with bit zero clear, and layout 3 is binary 11, with it set. Both values
// fail the t command's layout check, yet v reads the archives and returns 0.
TEST(ArchiveList, OnlyBitZeroDecidesTheLayout) {
  Scratch s;
  // Layout 2 lists like a distributed archive.
  Header h;
  h.layout = 2;
  std::string member = StoredMember("m", "data");
  s.Write("two.mox", Encode(h) + member);
  Outcome v = Both(s, {"v", "two"});
  EXPECT_EQ(v.out, "Listing two.mox : \n" + std::string(kListHead) +
                       ListRow("m", 4, -1, Checksum("data"), Checksum("data")));
  EXPECT_EQ(v.status, 0);
  // Layout 3 lists and extracts like a solid one.
  s.Write("three.mox", Solid(member, 3, "", 3));
  v = Both(s, {"v", "three"});
  EXPECT_EQ(v.out, "Listing three.mox : \nExtracting\r          \r" + std::string(kListHead) +
                       ListRow("m", 4, -1, Checksum("data"), Checksum("data")));
  EXPECT_EQ(v.status, 0);
}

// An unknown method in the header costs the whole archive, whereas one in a member record costs
// that member alone.
TEST(ArchiveList, UnknownMethods) {
  {
    // The header names a method without a codec: no inner library.
    Scratch s;
    Header h;
    h.layout = 1;
    h.method = 7;
    s.Write("arc.mox", Encode(h) + "whatever");
    // The table headings are already out when the error comes, so the expected text holds both.
    Outcome v = Both(s, {"v", "arc"});
    EXPECT_EQ(v.out, "Listing arc.mox : \nExtracting\r          \r" + std::string(kListHead) +
                         "Error: Cannot read the extracted library file\n");
    EXPECT_EQ(v.status, 1);
    // The codec is named before expansion is tried, and a method without a name prints as (null).
    Outcome e = Both(s, {"e", "arc"});
    EXPECT_EQ(e.out, "Scanning arc.mox (solid) : using (null)\n"
                     "Error: Cannot read the extracted library file\n");
    EXPECT_EQ(e.status, 1);
    std::vector<std::string> left = {"arc.mox"};
    EXPECT_EQ(s.Files(), left);
  }
  {
    // A member with method 7: tag -UNKNOWN-, fails the test, extracts to nothing.
    Scratch s;
    Entry e = StoredEntry("x.bin", "zz");
    // The method is changed after the size and checksums are filled in, so the two data bytes can
    // still be stepped over to reach y.txt.
    e.method = 7;
    s.Write("arc.mox", Distributed(Encode(e) + "zz" + StoredMember("y.txt", "ok")));
    // Listing reports the unknown tag without expanding anything, hence status 0; the test below
    // returns 1 for the same archive.
    Outcome v = Both(s, {"v", "arc"});
    EXPECT_EQ(v.out, "Listing arc.mox : \n" + std::string(kListHead) +
                         ListRow("x.bin", 2, 7, Checksum("zz"), Checksum("zz")) +
                         ListRow("y.txt", 2, -1, Checksum("ok"), Checksum("ok")));
    EXPECT_EQ(v.status, 0);
    Outcome t = Both(s, {"t", "arc"});
    EXPECT_EQ(t.out, "Testing arc.mox : \n" + std::string(kSummaryPass) + kTestHead +
                         TestRow("x.bin", false) + TestRow("y.txt"));
    EXPECT_EQ(t.status, 1);
    // The line for x.bin ends in "done" like the other, so the failure shows in the status and in
    // the missing file. The second edition extracts over the y.txt left by the first and must
    // print the same text.
    Outcome x = Both(s, {"e", "arc"});
    EXPECT_EQ(x.out, "Scanning arc.mox (distributed) : \n"
                     "  Extracting x.bin ...done\n"
                     "  Extracting y.txt ...done\n");
    EXPECT_EQ(x.status, 1);  // x.bin could not be expanded
    std::vector<std::string> left = {"arc.mox", "y.txt"};
    EXPECT_EQ(s.Files(), left);
  }
}

}  // namespace
