// SPDX-License-Identifier: MIT
#include "gateway/config.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/harness.h"
#include "tests/unit/config_test_util.h"

using namespace moxta;

namespace {

// Tests how ReadConfigValue finds a key in the moxta.ini beside the program, and how
// SameTextIgnoringCase compares names. The lookup tests make a ConfigDir, write the file with Ini
// and ask for values; a missing file, section or key is expected to give an empty string.
// ReadConfigValue takes no path, so where it looks is state set beforehand, as the direct call of
// SetConfigProgramPath shows.
int OpenDescriptors() {
  int count = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++count;
    closedir(d);
  }
  return count;
}

// One file text, one lookup in it and the value expected. An empty `value` stands both for a key
// not found and for one with nothing after its "=".
struct LineCase {
  std::string file;
  std::string section, key;
  std::string value;
};

// Spaces count: one before or after the brackets spoils a header, and one beside "=" belongs to
// the key or the value, so "name = LHA" is found only as "name " with " LHA". The first "=" splits
// the line, and a carriage return ends its text.
TEST(ReadConfigValue, LinesAndWhatALookupMakesOfThem) {
  const LineCase cases[] = {
      {"[ARCHIVER]\nname=LHA\n", "archiver", "name", "LHA"},
      {"[archiver] \nname=LHA\n", "archiver", "name", ""},
      {" [archiver]\nname=LHA\n", "archiver", "name", ""},
      {"[ archiver]\nname=LHA\n", " archiver", "name", "LHA"},
      {"[archiver]\nNAME=LHA\n", "archiver", "name", "LHA"},
      {"[archiver]\nname = LHA\n", "archiver", "name", ""},
      {"[archiver]\nname = LHA\n", "archiver", "name ", " LHA"},
      {"[archiver]\nname=LHA \n", "archiver", "name", "LHA "},
      {"[archiver]\ncompress=x a=b\n", "archiver", "compress", "x a=b"},
      {"[archiver]\nname=\n", "archiver", "name", ""},
      {"[archiver]\r\nname=LHA\r\n", "archiver", "name", "LHA"},
      {"[archiver]\r\nname=LHA\rjunk\r\n", "archiver", "name", "LHA"},
      {"[archiver]\nname=LHA", "archiver", "name", "LHA"},  // no line end at the end
      {"name=LHA\n[archiver]\n", "archiver", "name", ""},   // before the first header
      {"[archiver]\nname\nname=LHA\n", "archiver", "name", "LHA"},  // no "=": passed over
      {"[archiver]\nname=A\nname=B\n", "archiver", "name", "A"},    // first one wins
      {"[archiver]\n=empty key\n", "archiver", "name", ""},
      {"[archiver]\n\xC4name=LHA\n", "archiver", "\xE4name", ""},   // only ASCII folds
      {"[Archiver1]\nName=Z\n", "ARCHIVER1", "NAME", "Z"},
      {"", "archiver", "name", ""},
  };
  for (const LineCase& c : cases) {
    // Made anew for each case, so that the file of an earlier one cannot answer the lookup.
    ConfigDir cfg;
    cfg.Ini(c.file);
    EXPECT_EQ(ReadConfigValue(c.section, c.key), c.value) << c.file;
  }
}

TEST(ReadConfigValue, SectionsEndAtOtherHeadersAndRepeat) {
  ConfigDir cfg;
  cfg.Ini("[archiver1]\nname=A\n[archiver2]\nname=B\n"
          "[archiver1]\n[ARCHIVER1]\nextention=zip\n"
          "[archiver3]\ntest=t3\n[not a header\ntest=lost\n"
          "[archiver4]\n[archiver4]x\nview=lost\n");
  EXPECT_EQ(ReadConfigValue("archiver2", "name"), "B");
  EXPECT_EQ(ReadConfigValue("archiver1", "name"), "A");
  // Found in the second occurrence of the section, after a repeated header.
  EXPECT_EQ(ReadConfigValue("archiver1", "extention"), "zip");
  // The header after "name=B" closed archiver2, so the "extention" further down must not leak into
  // it.
  EXPECT_EQ(ReadConfigValue("archiver2", "extention"), "");
  EXPECT_EQ(ReadConfigValue("archiver3", "test"), "t3");
  // Any line starting with "[" that is not the same header closes the section.
  EXPECT_EQ(ReadConfigValue("archiver3", "[not a header\ntest"), "");
  // Text after the bracket keeps "[archiver4]x" from being a header, yet the line starts with "[",
  // so it closes the section and "view" belongs to none.
  EXPECT_EQ(ReadConfigValue("archiver4", "view"), "");
  EXPECT_EQ(ReadConfigValue("archiver5", "name"), "");
}

TEST(ReadConfigValue, LongLinesAreReadWholeAndNeverSplit) {
  ConfigDir cfg;
  std::string long_value(100000, 'v');
  // A long line whose tail looks like a key line must not be taken for one.
  cfg.Ini("[archiver1]\nnote" + std::string(300, 'x') + "name=BAD\n" +
          "compress=" + long_value + "\r\nname=GOOD\n[" + std::string(5000, 's') +
          "]\nkey=deep\n");
  // The carriage return before the line end is no part of the value, even after 100000 bytes.
  EXPECT_EQ(ReadConfigValue("archiver1", "compress"), long_value);
  EXPECT_EQ(ReadConfigValue("archiver1", "name"), "GOOD");
  // Case is folded over the whole length of a section name: the file has 5000 times "s", the
  // lookup 5000 times "S".
  EXPECT_EQ(ReadConfigValue(std::string(5000, 'S'), "KEY"), "deep");
}

TEST(ReadConfigValue, OnlyTheFileBesideTheProgramCounts) {
  Scratch elsewhere;
  elsewhere.Write("moxta.ini", "[archiver]\nnumber=5\n");
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  // The working directory now holds a file with number=5, so a lookup that fell back on it would
  // give "5" where "" or "2" is expected.
  ASSERT_EQ(chdir(elsewhere.dir.c_str()), 0);
  {
    ConfigDir cfg;  // no moxta.ini beside the program
    EXPECT_EQ(ReadConfigValue("archiver", "number"), "");
    cfg.Ini("[archiver]\nnumber=2\n");
    EXPECT_EQ(ReadConfigValue("archiver", "number"), "2");
  }
  {
    ConfigDir cfg;  // a directory of that name is no file
    mkdir(cfg.s.Path("moxta.ini").c_str(), 0700);
    EXPECT_EQ(ReadConfigValue("archiver", "number"), "");
  }
  SetConfigProgramPath("moxta-without-directory");  // no directory in argv0: never the cwd
  EXPECT_EQ(ReadConfigValue("archiver", "number"), "");
  // The working directory belongs to the whole process, and `elsewhere` is removed when the test
  // ends.
  ASSERT_EQ(chdir(old), 0);
}

TEST(ReadConfigValue, ManyLookupsLeaveNoFileOpen) {
  ConfigDir cfg;
  cfg.Ini("[archiver]\nnumber=1\n[archiver1]\nname=zip\n");
  int before = OpenDescriptors();
  // The rounds mix a key that is found, a missing key and a missing section, so a file left open
  // on one of these ways out would show as at least 1500 more descriptors.
  for (int i = 0; i < 3000; ++i) {
    ReadConfigValue("archiver1", i % 2 ? "missing" : "name");
    ReadConfigValue("missing", "name");
  }
  EXPECT_EQ(OpenDescriptors(), before);
  EXPECT_EQ(ReadConfigValue("archiver1", "name"), "zip");
}

TEST(SameTextIgnoringCase, FoldsOnlyAsciiLetters) {
  EXPECT_TRUE(SameTextIgnoringCase("LhA", "lha"));
  EXPECT_TRUE(SameTextIgnoringCase("", ""));
  EXPECT_FALSE(SameTextIgnoringCase("lha", "lha "));
  EXPECT_FALSE(SameTextIgnoringCase("[", "{"));  // 0x5B and 0x7B differ by the case bit
  EXPECT_FALSE(SameTextIgnoringCase("@", "`"));
  // In Latin-1 these bytes are the two cases of one letter, but outside ASCII bytes must match
  // exactly.
  EXPECT_FALSE(SameTextIgnoringCase("\xC4", "\xE4"));
}

}  // namespace
