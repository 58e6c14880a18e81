// SPDX-License-Identifier: MIT
// Damaged and foreign archives, and archives the user may not read or write:
// every case gets its messages and status, never a crash, a hang or a lost file.
// Each case runs in both editions.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "tests/cli/archive_util.h"
#include "tests/cli/programs.h"

namespace {

using namespace archive_test;

// The expected outputs are compared byte for byte, so spacing counts, as in the blank before the
// newline in kCorruptList. A broken member walk has its own wording per command: E ends with
// kCorruptWalk, while V and T end with kCorruptList.
const char kNotArchive[] = "Error: File is not a MOXTA archive\n";
const char kWrongVersion[] = "Error: Wrong version archive. Cannot access its contents\n";
const char kBadBody[] = "Error: CRC check failed the extracted archive\n";
const char kNoSequence[] = "Error: Cannot read the extracted library file\n";
const char kCorruptList[] = "Error: Archive corrupted (end truncated) \n";
const char kCorruptWalk[] = "Warning: The archive is corrupted\n";
const char kDistHead[] = "Scanning arc.mox (distributed) : \n";

// One row of the table test: the archive bytes, the command to run on them, and everything that
// must be true afterwards. The banner differs between the editions, so the loop adds it and a
// row's text serves both.
struct Case {
  const char* label;
  std::string archive;               // bytes of arc.mox
  std::vector<std::string> args;     // command line after the program
  std::string out;                   // after the banner
  int status;
  // The loop adds arc.mox and sorts, so a row lists just the extracted members that should
  // survive. An empty list means that a failed member leaves no partial file.
  std::vector<std::string> left;     // files besides arc.mox afterwards
};

// The rows pass 4 and 0x10003. The low 16 bits of the second are 3, so a reader that looked at
// half of the field would take it for version 3.
Header WithVersion(uint32_t version) {
  Header h;
  h.version = version;
  return h;
}

// Drops the last `tail` characters; tail must not exceed s.size(), or the unsigned subtraction
// wraps and the whole string comes back. The rows use it with 1 because the corruption message
// follows directly on the last row's text.
std::string Without(const std::string& s, size_t tail) { return s.substr(0, s.size() - tail); }

std::string BadBodyDistributed() {
  std::string a = Distributed(StoredMember("a.txt", "alpha"), "c");
  // The flip comes after encoding, so the members stay intact and just the header disagrees. XOR
  // with 1 changes the byte whatever it held, so the result can't match by chance.
  a[24] ^= 1;  // body_crc
  return a;
}

std::string BadBodySolid() {
  std::string body = Codec(0, "c", StoredMember("a.txt", "alpha"));
  Header h;
  h.layout = 1;
  h.method = 0;
  // Adding 1 gives a wrong value even at the top of the range, where 0xFFFFFFFF wraps to 0. The
  // packed stream itself is undamaged.
  h.body_crc = Checksum(body) + 1;
  h.body_crc_set = 1;
  return Encode(h) + body;
}

std::string AlteredStored() {
  std::string a = Distributed(StoredMember("a.txt", "hello") + StoredMember("b.txt", "fine"));
  // The 36-byte header and the 124-byte member record put the first data byte of a.txt at offset
  // 160, so "hello" becomes "jello" while the record keeps the CRC of the old text. The length is
  // unchanged, so b.txt is still found and extracted.
  a[36 + 124] = 'j';
  return a;
}

// Both CRCs are taken from good bytes: arc_crc from the packed stream and ext_crc from the
// expanded text. The damage comes after that but before Distributed builds the archive, so it is
// the member's own record that contradicts its data.
std::string AlteredPacked() {
  std::string data = Text(2000);
  std::string packed = Codec(2, "c", data);
  Entry e;
  e.name = "a.txt";
  e.method = 2;
  e.stored_size = static_cast<uint32_t>(packed.size());
  e.arc_crc = Checksum(packed);
  e.arc_crc_set = 1;
  e.ext_crc = Checksum(data);
  e.ext_crc_set = 1;
  // XOR with a nonzero value always alters the byte, and stored_size still fits, so the walk
  // reaches b.txt at the right place.
  packed[packed.size() / 2] ^= 0x55;
  return Distributed(Encode(e) + packed + StoredMember("b.txt", "fine"));
}

// Builds a member whose claimed size is independent of the data that follows. The CRC fits the
// real data and ext_crc stays unset, which is why Row expects 0xFFFFFFFF in that column.
std::string WithSize(uint32_t stored_size, const std::string& data) {
  Entry e;
  e.name = "a.txt";
  e.stored_size = stored_size;
  e.arc_crc = Checksum(data);
  e.arc_crc_set = 1;
  return Distributed(Encode(e) + data);
}

// The size is 64-bit and signed so that a row can state what the listing shows: a stored
// 0xFFFFFF00 is listed as -256, and 0x7FFFFFFF as 2147483647.
std::string Row(const std::string& name, int64_t size, uint32_t crc) {
  return ListRow(name, size, -1, crc, 0xFFFFFFFFu);  // ext_crc not set
}

TEST(ArchiveBad, MessagesAndStatuses) {
  // Cutting 50 bytes from the end leaves half of the 100 data bytes. The cuts at 36 + 60 and 36 +
  // 123 end inside the member record, the latter one byte short of a whole one.
  const std::string full = Distributed(StoredMember("a.txt", Text(100)));
  // Long enough that a cut after 10000 data bytes gives the message "truncated" instead of the
  // "truncated at end" that the short member gets.
  const std::string big = Distributed(StoredMember("a.txt", Text(20000)));
  // The impossible-size rows for E pass the pattern "zzz", which doesn't match a.txt, so the walk
  // must step over the member using its bad size. In each joined text one of the first two
  // operands is a std::string, because two C strings can't be added.
  const Case cases[] = {
      {"text file", "This is a plain text file and not any archive.\n", {"e", "arc"},
       kNotArchive, 1, {}},
      {"text file", "This is a plain text file and not any archive.\n", {"t", "arc"},
       kNotArchive, 1, {}},
      {"short file", "MOXTA", {"v", "arc"}, kNotArchive, 1, {}},
      {"cut in header", Encode(Header()).substr(0, 20), {"e", "arc"}, kNotArchive, 1, {}},
      {"magic byte 6", "MOXTAX" + Encode(Header()).substr(6), {"v", "arc"}, kNotArchive, 1, {}},
      {"version 4", Encode(WithVersion(4)), {"e", "arc"}, kWrongVersion, 1, {}},
      {"version 3 high", Encode(WithVersion(0x10003)), {"t", "arc"}, kWrongVersion, 1, {}},
      {"bad body e", BadBodyDistributed(), {"e", "arc"},
       kDistHead + std::string("c") + kBadBody + kNoSequence, 1, {}},
      {"bad body v", BadBodyDistributed(), {"v", "arc"},
       "Listing arc.mox : \nc" + std::string(kBadBody) + kListHead + kNoSequence, 1, {}},
      {"bad body t", BadBodyDistributed(), {"t", "arc"},
       "Testing arc.mox : \n" + std::string(kSummaryPass) + "c" + kBadBody + kTestHead +
           kNoSequence,
       1, {}},
      {"bad solid body e", BadBodySolid(), {"e", "arc"},
       "Scanning arc.mox (solid) : using SixPack, by Orvel, mods. Brisco\n" +
           std::string(kBadBody) + kNoSequence,
       1, {}},
      {"bad solid body v", BadBodySolid(), {"v", "arc"},
       "Listing arc.mox : \nExtracting\r" + std::string(kBadBody) + "          \r" + kListHead +
           kNoSequence,
       1, {}},
      {"altered stored member", AlteredStored(), {"e", "arc"},
       kDistHead + std::string("  Extracting a.txt ...Error: CRC does not match\ndone\n"
                               "  Extracting b.txt ...done\n"),
       1, {"b.txt"}},
      {"altered packed member", AlteredPacked(), {"e", "arc"},
       kDistHead + std::string("  Extracting a.txt ...Error: CRC does not match\ndone\n"
                               "  Extracting b.txt ...done\n"),
       1, {"b.txt"}},
      {"cut in record e", full.substr(0, 36 + 60), {"e", "arc"},
       kDistHead + std::string(kCorruptWalk), 1, {}},
      {"cut in record v", full.substr(0, 36 + 60), {"v", "arc"},
       "Listing arc.mox : \n" + std::string(kListHead) + kCorruptList, 1, {}},
      {"cut in record t", full.substr(0, 36 + 123), {"t", "arc"},
       "Testing arc.mox : \n" + std::string(kSummaryPass) + kTestHead + kCorruptList, 1, {}},
      {"cut in data e", full.substr(0, full.size() - 50), {"e", "arc"},
       kDistHead + std::string("  Extracting a.txt ...Error: Cannot read whatever it is, file "
                               "truncated at end\nError: CRC does not match\ndone\n"),
       1, {}},
      {"cut in long data e", big.substr(0, 36 + 124 + 10000), {"e", "arc"},
       kDistHead + std::string("  Extracting a.txt ...Error: Cannot read whatever it is, file "
                               "truncated\nError: CRC does not match\ndone\n"),
       1, {}},
      {"cut in data v", full.substr(0, full.size() - 50), {"v", "arc"},
       "Listing arc.mox : \n" + std::string(kListHead) +
           Without(ListRow("a.txt", 100, -1, Checksum(Text(100)), Checksum(Text(100))), 1) + kCorruptList,
       1, {}},
      {"cut in data t", full.substr(0, full.size() - 50), {"t", "arc"},
       "Testing arc.mox : \n" + std::string(kSummaryPass) + kTestHead +
           Without(TestRow("a.txt"), 1) + kCorruptList,
       1, {}},
      {"negative size v", WithSize(0xFFFFFF00u, "abc"), {"v", "arc"},
       "Listing arc.mox : \n" + std::string(kListHead) + Without(Row("a.txt", -256, Checksum("abc")), 1) +
           kCorruptList,
       1, {}},
      {"negative size e", WithSize(0xFFFFFF00u, "abc"), {"e", "arc", "zzz"},
       kDistHead + std::string(kCorruptWalk), 1, {}},
      {"huge size v", WithSize(0x7FFFFFFFu, "abc"), {"v", "arc"},
       "Listing arc.mox : \n" + std::string(kListHead) +
           Without(Row("a.txt", 0x7FFFFFFF, Checksum("abc")), 1) + kCorruptList,
       1, {}},
      {"huge size e", WithSize(0x7FFFFFFFu, "abc"), {"e", "arc", "zzz"},
       kDistHead + std::string(kCorruptWalk), 1, {}},
  };
  for (const Case& c : cases) {
    for (int p = 0; p < 2; ++p) {
      // A new directory for each run keeps files extracted by one edition from hiding a failure in
      // the other.
      Scratch s;
      s.Write("arc.mox", c.archive);
      std::string bin = p == 0 ? MoxtaBin() : MoxtaxBin();
      std::string banner = p == 0 ? MoxtaBanner() : MoxtaxBanner();
      RunResult r = RunIn(s, bin, "x", c.args);
      EXPECT_EQ(r.out, banner + c.out) << c.label << " in edition " << p;
      EXPECT_EQ(r.status, c.status) << c.label;
      EXPECT_EQ(r.err, "") << c.label;
      std::vector<std::string> left = c.left;
      left.push_back("arc.mox");
      // The comparison is by position, so the names must be in the same order as those from
      // Files().
      std::sort(left.begin(), left.end());
      EXPECT_EQ(s.Files(), left) << c.label;
      EXPECT_EQ(s.Read("arc.mox"), c.archive) << c.label;
    }
  }
}

// A matching member whose size can't be right: the walk reports the damage and
// ends; nothing is written outside the directory and no temporary stays behind.
TEST(ArchiveBad, MatchingMemberWithImpossibleSize) {
  // Read as signed 32-bit numbers these are -256, the largest positive value and the most negative
  // one.
  for (uint32_t size : {0xFFFFFF00u, 0x7FFFFFFFu, 0x80000000u}) {
    for (const std::string& bin : {MoxtaBin(), MoxtaxBin()}) {
      Scratch s;
      s.Write("arc.mox", WithSize(size, "abc"));
      RunResult r = RunIn(s, bin, "x", {"e", "arc"});
      EXPECT_EQ(r.status, 1) << r.out;
      EXPECT_NE(r.out.find(kDistHead), std::string::npos);
      for (const std::string& f : s.Files()) {
        // Whether a.txt is left behind is open here; any other name fails the test.
        EXPECT_TRUE(f == "arc.mox" || f == "a.txt") << f;
      }
      EXPECT_EQ(s.Read("arc.mox"), WithSize(size, "abc"));
    }
  }
}

// Permission bits don't hold back root, so the tests that rely on them must run the program as an
// ordinary user.
RunResult RunAsUser(const Scratch& s, const std::string& bin, const std::vector<std::string>& args) {
  RunOptions opts = OptionsIn(s, bin, "x", args);
  opts.unprivileged = true;
  return RunProgram(opts);
}

// Archives are only read: a read-only one (say, on a mounted image) is
// extracted, listed and tested by both editions.
TEST(ArchiveBad, ReadOnlyArchiveIsRead) {
  Scratch s;
  // The unprivileged run has to create a.txt in this directory.
  s.OpenToAll();
  std::string archive = Distributed(StoredMember("a.txt", "alpha"));
  s.Write("arc.mox", archive);
  chmod(s.Path("arc.mox").c_str(), 0444);
  const std::string listed = "Listing arc.mox : \n" + std::string(kListHead) +
                             ListRow("a.txt", 5, -1, Checksum("alpha"), Checksum("alpha"));
  // Both editions share the directory, so the second extracts over the a.txt left by the first and
  // must still report plain success.
  for (const std::string& bin : {MoxtaBin(), MoxtaxBin()}) {
    std::string banner = bin == MoxtaBin() ? MoxtaBanner() : MoxtaxBanner();
    RunResult r = RunAsUser(s, bin, {"e", "arc"});
    EXPECT_EQ(r.out, banner + kDistHead + "  Extracting a.txt ...done\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(s.Read("a.txt"), "alpha");
    r = RunAsUser(s, bin, {"v", "arc"});
    EXPECT_EQ(r.out, banner + listed);
    EXPECT_EQ(r.status, 0);
    r = RunAsUser(s, bin, {"t", "arc"});
    EXPECT_EQ(r.status, 0) << r.out;
  }
  std::vector<std::string> left = {"a.txt", "arc.mox"};
  EXPECT_EQ(s.Files(), left);
  EXPECT_EQ(s.Read("arc.mox"), archive);
}

TEST(ArchiveBad, ExtractIntoUnwritableDirectory) {
  SKIP_IN_WINDOWS_MODE(kNoUidSwitch);
  Scratch s;
  std::string archive = Distributed(StoredMember("a.txt", "alpha"));
  s.Write("arc.mox", archive);
  chmod(s.Path("arc.mox").c_str(), 0666);
  // The directory loses its write permission only after the archive is in place. The archive stays
  // readable and writable, so what fails is the creation of 1.tmp.
  chmod(s.dir.c_str(), 0555);
  for (const std::string& bin : {MoxtaBin(), MoxtaxBin()}) {
    RunResult r = RunAsUser(s, bin, {"e", "arc"});
    EXPECT_NE(r.out.find(kDistHead + std::string("Error: File 1.tmp unable to open\n") + kNoSequence),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.status, 1);
  }
  std::vector<std::string> left = {"arc.mox"};
  EXPECT_EQ(s.Files(), left);
}

}  // namespace

namespace {

// A SixPack stream cut short ends the process; the command's temporary files
// go with it, in every command that expands one.
TEST(ArchiveBad, TruncatedStreamEndsTheRunWithoutTemporaries) {
  std::string inner = StoredMember("a.txt", Text(30000));
  std::string body = Codec(0, "c", inner);
  // The stream is halved before its CRC is taken below, so the checksum agrees and the failure
  // comes from expanding the data.
  body.resize(body.size() / 2);
  Header h;
  h.layout = 1;
  h.method = 0;
  h.body_crc = Checksum(body);
  h.body_crc_set = 1;
  // Must equal the length of the "hi" placed between header and body, or the body would be read
  // from the wrong offset.
  h.comment_length = 2;
  const std::string solid = Encode(h) + "hi" + body;

  std::string packed = Codec(0, "c", Text(30000));
  packed.resize(packed.size() / 2);
  Entry e;
  e.name = "a.txt";
  e.method = 0;
  e.stored_size = static_cast<uint32_t>(packed.size());
  // Taken from the shortened stream, as is stored_size, so the record agrees with its data and the
  // cut shows up only on expansion.
  e.arc_crc = Checksum(packed);
  e.arc_crc_set = 1;
  const std::string distributed = Distributed(Encode(e) + packed);

  struct Case {
    const std::string* archive;
    std::vector<std::string> args;
    const char* bin;  // "x" for moxtax
  };
  // Adding to a solid archive is included because its existing body has to be expanded first.
  const Case cases[] = {
      {&solid, {"e", "arc"}, ""},  {&solid, {"v", "arc"}, "x"}, {&solid, {"t", "arc"}, ""},
      {&solid, {"a", "-S", "arc", "new"}, ""}, {&solid, {"e", "arc"}, "x"},
      {&distributed, {"e", "arc"}, ""}, {&distributed, {"e", "arc"}, "x"},
  };
  for (const Case& c : cases) {
    Scratch s;
    s.Write("arc.mox", *c.archive);
    // Input for the row that adds a file; the other rows ignore it.
    s.Write("new", "new file");
    RunResult r = RunIn(s, c.bin[0] ? MoxtaxBin() : MoxtaBin(), "x", c.args);
    EXPECT_EQ(r.status, 1) << c.args[0] << c.bin << r.out;
    // Unlike the damage in the table test above, which must leave the error stream empty, a cut
    // stream has to report there.
    EXPECT_NE(r.err, "") << c.args[0];
    for (const std::string& f : s.Files()) {
      EXPECT_EQ(f.find(".tmp"), std::string::npos) << f << " left by " << c.args[0] << c.bin;
    }
    // Holds for the add command too: a failed update must leave the old archive as it was.
    EXPECT_EQ(s.Read("arc.mox"), *c.archive);
  }
}

}  // namespace
