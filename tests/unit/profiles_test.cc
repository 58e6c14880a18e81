// SPDX-License-Identifier: MIT
#include "gateway/profiles.h"

#include <gtest/gtest.h>

#include "gateway/config.h"
#include "tests/support/harness.h"
#include "tests/unit/config_test_util.h"

using namespace moxta;

namespace {

// Checks how archiver profiles are loaded from moxta.ini, selected by name, used to search for an
// archive file and matched against bytes of a file. A test sets up a ConfigDir, Loaded() builds a
// table from the configuration then in force, and the table goes to the function under test. The
// ConfigDir must be filled before Loaded() runs, since the loader is handed no path. Loaded()
// presets number and selected to 99, so a loader that leaves either untouched fails instead of
// passing on a lucky zero. Profiles count from 1, and 0 means none.
ArchiverTable Loaded() {
  ArchiverTable table;
  table.number = table.selected = 99;
  LoadArchiverTable(&table);
  return table;
}

// Parsing stops at the first character that is not a digit, so 0x10 gives 0, and a leading zero
// does not mean octal. The cut keeps the low 16 bits: 32768 is 0x8000, which reads as -32768, and
// 65537 is 0x10001, which leaves 1.
TEST(LoadArchiverTable, DecimalCutTo16BitsSigned) {
  const struct {
    std::string value;
    int32_t expected;
  } cases[] = {
      {"2", 2},          {"  3", 3},        {"+4", 4},       {"-1", -1},
      {"7x", 7},         {"x7", 0},         {"", 0},         {"0x10", 0},
      {"010", 10},       {"32767", 32767},  {"32768", -32768}, {"65537", 1},
      {"4294967297", 1},  // accumulated modulo 2^32, then cut to 16 bits
  };
  for (const auto& c : cases) {
    ConfigDir cfg;
    cfg.Ini("[archiver]\nnumber=" + c.value + "\ndefault=" + c.value + "\n");
    ArchiverTable t = Loaded();
    EXPECT_EQ(t.number, c.expected) << c.value;
    EXPECT_EQ(t.selected, c.expected) << c.value;
  }
  // Even without a file the loader has to replace the preset 99 with 0.
  ConfigDir none;  // no moxta.ini: nothing configured
  ArchiverTable t = Loaded();
  EXPECT_EQ(t.number, 0);
  EXPECT_EQ(t.selected, 0);
}

TEST(SelectArchiverByName, CaseBlindFirstMatchUnknownKeepsSelection) {
  ConfigDir cfg;
  // Profiles 1 and 3 differ only in case, and the default is 2, so a successful lookup of lha
  // visibly moves the selection.
  cfg.Ini("[archiver]\nnumber=3\ndefault=2\n"
          "[archiver1]\nname=LHA\n[archiver2]\nname=zip\n[archiver3]\nname=lha\n"
          "[archiver4]\nname=beyond\n");
  const std::string lines =
      "Error: Cannot find the archiver type specified on the command-line\n"
      "Warning: Using the default archiver to process\n";
  ArchiverTable t = Loaded();
  EXPECT_EQ(t.selected, 2);

  testing::internal::CaptureStdout();
  SelectArchiverByName(&t, "lha");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // Number order beats exact spelling: profile 1 is LHA, yet it wins over profile 3, which is
  // written just as asked.
  EXPECT_EQ(t.selected, 1);

  // The trailing blank in the second last but one name is not trimmed, and the empty name matches
  // no profile.
  const std::string unknown[] = {"arj", "", "lha ", "beyond"};  // archiver4 is past number
  for (const std::string& name : unknown) {
    testing::internal::CaptureStdout();
    SelectArchiverByName(&t, name);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), lines) << name;
    // The selection stays at 1, the last successful choice, and does not return to the 2 from the
    // ini.
    EXPECT_EQ(t.selected, 1) << name;
  }
  SelectArchiverByName(&t, "ZIP");
  EXPECT_EQ(t.selected, 2);
}

TEST(SelectArchiverByName, WithoutConfigurationEveryNameIsUnknown) {
  ConfigDir cfg;
  ArchiverTable t = Loaded();
  testing::internal::CaptureStdout();
  SelectArchiverByName(&t, "zip");
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Error: Cannot find"), std::string::npos);
  EXPECT_EQ(t.selected, 0);
}

// The name is tried as given first, then with .mox, then with the profiles' extensions in number
// order. For the later candidates the given extension is dropped and the base cut to eight
// characters: longfilename.arj leads to longfile.zip. Only the last extension goes, so
// data.txt.zipx leads to data.txt.zip.
TEST(FindArchiveFile, SearchOrder) {
  const struct {
    std::vector<std::string> files;  // present in the directory
    std::string given;
    int status;
    std::string found;
  } cases[] = {
      {{"data", "data.mox"}, "data", 0, "data"},
      {{"data.mox", "data.zip"}, "data", 0, "data.mox"},
      {{"data.mox"}, "data.arj", 0, "data.mox"},  // the given extension is dropped
      {{"data.zip"}, "data", 0, "data.zip"},
      {{"data.zip"}, "data.mox", 0, "data.zip"},
      {{"data.ZIP"}, "data", 0, "data.ZIP"},      // ".ZIP" as written in profile 2
      {{"data.tgz"}, "data", 0, "data.tgz"},      // "tgz" without its dot
      {{"data.tar.gz"}, "data.tar", 0, "data.tar.gz"},
      {{"data.zip", "data.tgz"}, "data", 0, "data.zip"},
      {{"longfile.zip"}, "longfilename.arj", 0, "longfile.zip"},  // DOS 8.3 split
      {{"data.txt.zip"}, "data.txt.zipx", 0, "data.txt.zip"},
      {{"other"}, "data", 1, "data"},  // the last candidate: profile 5's empty extension
  };
  for (const auto& c : cases) {
    ConfigDir cfg;
    cfg.Ini("[archiver]\nnumber=5\n[archiver1]\nextention=zip\n[archiver2]\nextention=.ZIP\n"
            "[archiver3]\nextention=tgz\n[archiver4]\nextention=tar.gz\n[archiver5]\n");
    // A fresh directory for every row keeps files of earlier rows from satisfying a later search.
    Scratch dir;
    for (const std::string& f : c.files) dir.Write(f, "x");
    ArchiverTable t = Loaded();
    std::string found;
    EXPECT_EQ(FindArchiveFile(t, dir.Path(c.given), &found), c.status) << c.given;
    // The output is checked on failure too: it then holds the last candidate tried, not an empty
    // string.
    EXPECT_EQ(found, dir.Path(c.found)) << c.given;
  }
}

TEST(FindArchiveFile, WithoutConfigurationOnlyTheNameAndMox) {
  ConfigDir cfg;
  Scratch dir;
  dir.Write("data.zip", "PK");
  ArchiverTable t = Loaded();
  std::string found;
  // data.zip exists, but no profile supplies its extension, so the search ends at data.mox. Naming
  // the file in full finds it.
  EXPECT_EQ(FindArchiveFile(t, dir.Path("data"), &found), 1);
  EXPECT_EQ(found, dir.Path("data.mox"));
  EXPECT_EQ(FindArchiveFile(t, dir.Path("data.zip"), &found), 0);
  EXPECT_EQ(found, dir.Path("data.zip"));
}

// One profile per signature; the file holds "PK\3\4" and then "0123".
struct DetectCase {
  std::string profiles;  // sections archiver1.. (number is set from the count)
  // Written to the ini as number. It may be lower than the count of sections: the last row gives 1
  // with two sections, so the second, which would match, is not considered.
  int number;
  // The number of the first matching profile, or 0 when none matches.
  int expected;
};

TEST(DetectArchiver, SignatureCases) {
  // The literal is split because a hex escape takes in all hex digits that follow, so 0123 would
  // become part of \x04. Offsets 0 to 7 exist; 8 is the first one past the end.
  const std::string data("PK\x03\x04" "0123", 8);
  // _verify says how many address and value pairs must all match. Expected values are cut to 16
  // bits before comparing: 0x10050 becomes 0x50 and matches P, while 336 stays 336 and can equal
  // no byte. A missing _vaddr0 means offset 0, which the rows near the end rely on.
  const DetectCase cases[] = {
      // Offsets written in decimal, octal and hex name the same byte ('0' at 4).
      {"[archiver1]\n_verify=1\n_vaddr0=4\n_vdata0=48\n", 1, 1},
      {"[archiver1]\n_verify=1\n_vaddr0=04\n_vdata0=060\n", 1, 1},
      {"[archiver1]\n_verify=1\n_vaddr0=0x4\n_vdata0=0X30\n", 1, 1},
      {"[archiver1]\n_verify=4\n_vaddr0=0\n_vdata0=0x50\n_vaddr1=1\n_vdata1=0x4b\n"
       "_vaddr2=2\n_vdata2=3\n_vaddr3=3\n_vdata3=4\n", 1, 1},
      {"[archiver1]\n_verify=2\n_vaddr0=0\n_vdata0=0x50\n_vaddr1=1\n_vdata1=0x4c\n", 1, 0},
      // A byte beyond the end reads as 0, and a missing key is 0 as well.
      {"[archiver1]\n_verify=2\n_vaddr0=0\n_vdata0=80\n_vaddr1=100000\n_vdata1=0\n", 1, 1},
      {"[archiver1]\n_verify=2\n_vaddr0=0\n_vdata0=80\n_vaddr1=8\n", 1, 1},
      {"[archiver1]\n_verify=1\n_vaddr0=8\n_vdata0=0x30\n", 1, 0},
      // A negative offset reads nothing and counts as 0.
      {"[archiver1]\n_verify=1\n_vaddr0=-8\n_vdata0=0x50\n", 1, 0},
      {"[archiver1]\n_verify=1\n_vaddr0=-1\n_vdata0=0\n", 1, 1},
      {"[archiver1]\n_verify=2\n_vaddr0=0\n_vdata0=80\n_vaddr1=-1\n_vdata1=0x4b\n", 1, 0},
      // Only the low 16 bits of an expected value count, and only 0..255 can match.
      {"[archiver1]\n_verify=1\n_vaddr0=0\n_vdata0=0x10050\n", 1, 1},
      {"[archiver1]\n_verify=1\n_vaddr0=0\n_vdata0=336\n", 1, 0},   // 0x150
      {"[archiver1]\n_verify=1\n_vaddr0=8\n_vdata0=256\n", 1, 0},
      {"[archiver1]\n_verify=1\n_vaddr0=8\n_vdata0=-1\n", 1, 0},
      // Offsets are 32-bit: 2^32 + 1 names offset 1.
      {"[archiver1]\n_verify=1\n_vaddr0=4294967297\n_vdata0=75\n", 1, 1},
      // No signature bytes: every file matches; the first match in number order wins.
      {"[archiver1]\nname=any\n", 1, 1},
      {"[archiver1]\n_verify=-3\n", 1, 1},
      {"[archiver1]\n_verify=65536\n_vaddr0=0\n_vdata0=1\n", 1, 1},  // 16 bits: 0
      {"[archiver1]\n_verify=1\n_vdata0=0x51\n[archiver2]\n_verify=1\n_vdata0=0x50\n"
       "[archiver3]\n_verify=1\n_vdata0=0x50\n", 3, 2},
      {"[archiver1]\n_verify=1\n_vdata0=0x51\n[archiver2]\n[archiver3]\n_verify=1\n"
       "_vdata0=0x50\n", 3, 2},
      {"[archiver1]\n_verify=1\n_vdata0=0x51\n[archiver2]\n_verify=1\n_vdata0=0x50\n", 1, 0},
  };
  for (const DetectCase& c : cases) {
    ConfigDir cfg;
    cfg.Ini("[archiver]\nnumber=" + std::to_string(c.number) + "\n" + c.profiles);
    Scratch dir;
    dir.Write("arc", data);
    testing::internal::CaptureStdout();
    EXPECT_EQ(DetectArchiver(Loaded(), dir.Path("arc")), c.expected) << c.profiles;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Detection must leave the file's contents as they were.
    EXPECT_EQ(dir.Read("arc"), data);
  }
}

TEST(DetectArchiver, UnopenableFilePrintsAndReturnsMinusOne) {
  ConfigDir cfg;  // with or without configuration
  Scratch dir;
  for (int configured = 0; configured < 2; ++configured) {
    // This profile has no signature and would match any file that opens, so the -1 can only come
    // from the failure to open.
    if (configured) cfg.Ini("[archiver]\nnumber=1\n[archiver1]\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(DetectArchiver(Loaded(), dir.Path("missing")), -1);
    EXPECT_EQ(DetectArchiver(Loaded(), dir.dir), -1);  // a directory
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error: File cannot be opened\nError: File cannot be opened\n");
  }
  dir.Write("empty", "");
  // An empty file is no error: it opens, and profile 1, still configured from the second pass,
  // asks for no bytes.
  EXPECT_EQ(DetectArchiver(Loaded(), dir.Path("empty")), 1);
}

}  // namespace
