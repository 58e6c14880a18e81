// SPDX-License-Identifier: MIT
// The run's temporary files and the opens that guard every file the programs
// write: exclusive creation, identity checks, no writes through links, no
// blocking on special files.
#include "platform/tempfiles.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/file.h"
#include "tests/support/harness.h"
#include "tests/unit/container_test_util.h"

using namespace moxta;

namespace {

using container_test::InDir;

std::string ReadAll(const char* path) {
  OpenFile f(path, "rb");
  if (!f) return "<none>";
  std::string out;
  int c;
  while ((c = getc(f.f)) != EOF) out += static_cast<char>(c);
  return out;
}

void WriteVia(const char* path, const char* text) {
  OpenFile f(path, "wb");
  ASSERT_TRUE(f) << path;
  fputs(text, f.f);
  ASSERT_TRUE(CloseChecked(f));
}

TEST(TempFiles, MadeOnFirstWritePrivateAndRemovedByTheRun) {
  Scratch s;
  InDir here(s.dir);
  SetTempCounterValue(0);
  ASSERT_EQ(TakeTempName(), "0.tmp");
  // Taken but not made: the name names no file, even for the run.
  EXPECT_FALSE(s.Exists("0.tmp"));
  EXPECT_EQ(ReadAll("0.tmp"), "<none>");
  WriteVia("0.tmp", "mine");
  struct stat st;
  ASSERT_EQ(lstat("0.tmp", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(ReadAll("0.tmp"), "mine");
  WriteVia("0.tmp", "again");  // rewritten in place, not made twice
  EXPECT_EQ(s.Files(), std::vector<std::string>{"0.tmp"});
  DeleteTempFile("0.tmp");
  EXPECT_TRUE(s.Files().empty());
  EXPECT_TRUE(IsTempName("0.tmp"));  // the name stays the run's
}

// Someone plants a link under the name after the run chose it: the run's file
// goes under the next free name, and nothing is written through the link.
TEST(TempFiles, NameTakenAfterTheChoiceMovesTheFile) {
  Scratch s;
  InDir here(s.dir);
  s.Write("victim", "precious");
  SetTempCounterValue(10);
  ASSERT_EQ(TakeTempName(), "10.tmp");
  ASSERT_EQ(symlink("victim", "10.tmp"), 0);
  WriteVia("10.tmp", "mine");
  EXPECT_EQ(s.Read("victim"), "precious");
  EXPECT_EQ(s.Read("11.tmp"), "mine");
  EXPECT_EQ(ReadAll("10.tmp"), "mine");
  EXPECT_TRUE(IsTempName("11.tmp"));
  EXPECT_EQ(TakeTempName(), "12.tmp");
  DeleteTempFile("10.tmp");
  EXPECT_EQ(s.Files(), (std::vector<std::string>{"10.tmp", "victim"}));
  char target[64] = {};
  EXPECT_GT(readlink("10.tmp", target, sizeof target - 1), 0);
  EXPECT_STREQ(target, "victim");
}

// A file put under the name in place of the run's is not the run's: it is not
// read, rewritten or deleted.
TEST(TempFiles, AFileSwappedInIsLeftAlone) {
  Scratch s;
  InDir here(s.dir);
  SetTempCounterValue(5);
  ASSERT_EQ(TakeTempName(), "5.tmp");
  WriteVia("5.tmp", "mine");
  s.Write("theirs", "other run");
  ASSERT_EQ(rename("theirs", "5.tmp"), 0);
  EXPECT_EQ(ReadAll("5.tmp"), "<none>");
  DeleteTempFile("5.tmp");
  EXPECT_EQ(s.Read("5.tmp"), "other run");
  WriteVia("5.tmp", "anew");
  EXPECT_EQ(s.Read("5.tmp"), "other run");
  EXPECT_EQ(s.Read("6.tmp"), "anew");
  DeleteAllTempFiles();
  EXPECT_EQ(s.Files(), std::vector<std::string>{"5.tmp"});
}

TEST(TempFiles, EverySpellingAndLinkOfATakenName) {
  Scratch s;
  InDir here(s.dir);
  SetTempCounterValue(3);
  ASSERT_EQ(TakeTempName(), "3.tmp");
  EXPECT_TRUE(NamesTempFile("3.tmp"));
  EXPECT_TRUE(NamesTempFile("./3.tmp"));
  EXPECT_TRUE(NamesTempFile(s.dir + "/3.tmp"));
  EXPECT_FALSE(NamesTempFile("sub/3.tmp"));
  EXPECT_FALSE(NamesTempFile("4.tmp"));
  WriteVia("3.tmp", "x");
  ASSERT_EQ(link("3.tmp", "alias"), 0);
  EXPECT_TRUE(NamesTempFile("alias"));
}

// Writing a bare name replaces what stands there; nothing is written through
// a link or into a special file, and no open blocks.
TEST(OpenStream, WritingABareNameReplacesWhatStandsThere) {
  Scratch s;
  InDir here(s.dir);
  s.Write("victim", "precious");
  ASSERT_EQ(symlink("victim", "link"), 0);
  ASSERT_EQ(symlink("nowhere", "dangling"), 0);
  s.Write("shared", "old");
  ASSERT_EQ(link("shared", "other"), 0);
  ASSERT_EQ(mkfifo("fifo", 0600), 0);
  s.Write("plain", "old");
  for (const char* name : {"link", "dangling", "shared", "fifo", "plain"}) {
    WriteVia(name, "new");
    struct stat st;
    ASSERT_EQ(lstat(name, &st), 0) << name;
    EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_nlink == 1) << name;
    EXPECT_EQ(s.Read(name), "new") << name;
  }
  EXPECT_EQ(s.Read("victim"), "precious");
  EXPECT_EQ(s.Read("other"), "old");
  EXPECT_FALSE(s.Exists("nowhere"));
  mkdir("dir", 0700);
  EXPECT_FALSE(OpenFile("dir", "wb"));
}

TEST(OpenStream, ReadingTakesOnlyRegularFiles) {
  Scratch s;
  InDir here(s.dir);
  ASSERT_EQ(mkfifo("fifo", 0600), 0);  // no writer: an open that waited would hang
  mkdir("dir", 0700);
  s.Write("file", "ok");
  chmod("file", 0444);
  EXPECT_FALSE(OpenFile("fifo", "rb"));
  EXPECT_FALSE(OpenFile("dir", "rb"));
  EXPECT_FALSE(OpenFile("/dev/zero", "rb"));
  EXPECT_FALSE(OpenFile("fifo", "ab"));
  EXPECT_TRUE(OpenFile("file", "rb"));
  // A destination in another directory is written as named: a device works.
  EXPECT_TRUE(OpenFile("/dev/null", "wb"));
}

}  // namespace
