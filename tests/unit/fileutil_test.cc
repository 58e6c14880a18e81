// SPDX-License-Identifier: MIT
#include "container/fileutil.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/file.h"
#include "tests/support/child.h"
#include "tests/support/harness.h"

using namespace moxta;

namespace {

// Runs `fn` with the current directory set to the scratch directory.
template <typename Fn>
void InDir(const Scratch& s, Fn fn) {
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(s.dir.c_str()), 0);
  fn();
  ASSERT_EQ(chdir(old), 0);
}

TEST(TempNames, CountsUpAndWrapsPastTheNamesTaken) {
  Scratch s;
  InDir(s, [] {
    SetTempCounter(0);
    EXPECT_EQ(NextTempName(), "0.tmp");
    EXPECT_EQ(NextTempName(), "1.tmp");
    SetTempCounter(999999);
    EXPECT_EQ(NextTempName(), "999999.tmp");
    // The run still holds 0.tmp and 1.tmp, made or not.
    EXPECT_EQ(NextTempName(), "2.tmp");
  });
}

TEST(TempNames, SkipFilesDirectoriesAndDanglingLinks) {
  Scratch s;
  s.Write("0.tmp", "user data");
  mkdir(s.Path("1.tmp").c_str(), 0700);
  ASSERT_EQ(symlink("nowhere", s.Path("2.tmp").c_str()), 0);
  InDir(s, [] {
    SetTempCounter(0);
    EXPECT_EQ(NextTempName(), "3.tmp");
    EXPECT_EQ(NextTempName(), "4.tmp");
  });
  EXPECT_EQ(s.Read("0.tmp"), "user data");
}

TEST(FileUtil, LengthKeepsPosition) {
  Scratch s;
  s.Write("f", "0123456789");
  OpenFile f(s.Path("f").c_str(), "rb");
  ASSERT_TRUE(f);
  fseek(f.f, 4, SEEK_SET);
  EXPECT_EQ(FileLength(f.f), 10);
  EXPECT_EQ(ftell(f.f), 4);
}

// Inputs are opened for reading only: a read-only file has its length. Checked
// in a child that runs as an ordinary user (root may write read-only files).
TEST(FileUtil, ReadOnlyFileHasItsLengthByName) {
  Scratch s;
  s.Write("ro", "abc");
  chmod(s.Path("ro").c_str(), 0444);
  s.OpenToAll();
  ChildResult r = InChild(s.dir, -1, true, [&] {
    return FileExists(s.Path("ro").c_str()) == 1 && FileLengthByName(s.Path("ro").c_str()) == 3
               ? 0
               : 1;
  });
  EXPECT_EQ(r.status, 0);
}

TEST(FileUtil, ExistsAndLengthByName) {
  Scratch s;
  s.Write("f", "abcd");
  mkdir(s.Path("d").c_str(), 0700);
  EXPECT_EQ(FileExists(s.Path("f").c_str()), 1);
  EXPECT_EQ(FileExists(s.Path("missing").c_str()), 0);
  EXPECT_EQ(FileExists(s.Path("d").c_str()), 0);
  EXPECT_EQ(FileLengthByName(s.Path("f").c_str()), 4);
  char buf[4] = {1, 2, 3, 4};
  ZeroFill(buf, 0);
  ZeroFill(buf, -5);
  EXPECT_EQ(buf[0], 1);
  ZeroFill(buf, 3);
  EXPECT_EQ(buf[2], 0);
  EXPECT_EQ(buf[3], 4);
}

}  // namespace
