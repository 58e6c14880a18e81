// SPDX-License-Identifier: MIT
#include "container/appender.h"

#include <gtest/gtest.h>

#include <string>

#include "container/writer.h"
#include "tests/support/harness.h"
#include "tests/unit/container_test_util.h"

using namespace moxta;

namespace {

using container_test::InDir;
using container_test::Printed;

std::string Bytes(size_t n, unsigned seed) {
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    s += static_cast<char>(seed >> 16);
  }
  return s;
}

// One read per file gives the sequence, lines and statuses of BuildEntry and
// AppendMember: small members (record and data in one write), one larger than
// the gather buffer, an empty one, and a name cut to fit its field.
TEST(Appender, FilesAppendAsBuildEntryAndAppendMemberDo) {
  Scratch s;
  InDir here(s.dir);
  const std::string long_name(60, 'n');
  const struct {
    std::string name;
    std::string bytes;
  } files[] = {{"a.txt", "alpha"},
               {"empty", ""},
               {"big.bin", Bytes(300000, 7)},
               {long_name + ".txt", "cut"},
               {"b.txt", Bytes(5000, 3)}};
  std::string old_lines, new_lines;
  MemberSink sink("new.seq");
  for (const auto& f : files) {
    s.Write(f.name, f.bytes);
    EntryHeader e;
    old_lines += Printed([&] {
      ASSERT_EQ(BuildEntry(f.name.c_str(), &e), 0);
      ASSERT_EQ(AppendMember("old.seq", f.name.c_str(), &e), 0);
    });
    new_lines += Printed([&] {
      FileMember added = AddFileMember(&sink, f.name.c_str(), &e);
      EXPECT_EQ(added.built, 0);
      EXPECT_EQ(added.appended, 0);
    });
  }
  CloseMemberSink(&sink);
  EXPECT_EQ(new_lines, old_lines);
  EXPECT_NE(old_lines, "");  // the cut name was said
  EXPECT_EQ(s.Read("new.seq"), s.Read("old.seq"));
}

TEST(Appender, FileThatCannotBeReadAppendsNothing) {
  Scratch s;
  InDir here(s.dir);
  MemberSink sink("seq");
  EntryHeader e;
  FileMember added;
  EXPECT_EQ(Printed([&] { added = AddFileMember(&sink, "missing", &e); }),
            "Error: missing cannot be opened for read\n");
  EXPECT_EQ(added.built, 1);
  EXPECT_FALSE(s.Exists("seq"));  // nothing was appended, nothing made
}

// A compressed file (T1) goes in as AppendMember puts it, through one opening.
TEST(Appender, CompressedFileAppendsAsAppendMemberDoes) {
  Scratch s;
  InDir here(s.dir);
  MemberSink sink("new.seq");
  for (size_t size : {size_t{0}, size_t{100}, size_t{400000}}) {
    s.Write("src", Bytes(size, static_cast<unsigned>(size)));
    EntryHeader e;
    ASSERT_EQ(BuildEntry("src", &e), 0);
    e.method = 0;
    e.stored_size = static_cast<int32_t>(size);
    EntryHeader f = e;
    ASSERT_EQ(AppendMember("old.seq", "src", &e), 0);
    OpenFile in("src", "rb");
    ASSERT_TRUE(in);
    ASSERT_EQ(AppendToSink(&sink, in.f, "src", &f), 0);
  }
  CloseMemberSink(&sink);
  EXPECT_EQ(s.Read("new.seq"), s.Read("old.seq"));
}

// A source that no longer holds the length measured: exactly that many bytes
// go in and the change is said, as AppendMember does it.
TEST(Appender, SourceThatChangedIsReportedAsAppendMemberDoes) {
  for (const char* now : {"abc", "abcdefgh"}) {
    Scratch s;
    InDir here(s.dir);
    s.Write("src", "abcde");
    EntryHeader e;
    ASSERT_EQ(BuildEntry("src", &e), 0);
    e.method = 0;
    EntryHeader f = e;
    s.Write("src", now);
    const std::string said = Printed([&] { EXPECT_EQ(AppendMember("old.seq", "src", &e), kAppendChanged); });
    MemberSink sink("new.seq");
    OpenFile in("src", "rb");
    ASSERT_TRUE(in);
    EXPECT_EQ(Printed([&] { EXPECT_EQ(AppendToSink(&sink, in.f, "src", &f), kAppendChanged); }), said);
    CloseMemberSink(&sink);
    EXPECT_EQ(s.Read("new.seq"), s.Read("old.seq")) << now;
  }
}

// The body written straight into the new archive gives the archive
// WriteSolidArchive makes of the same body, its comment kept.
int WriteBody(void* context, FILE* out) {
  const std::string& body = *static_cast<const std::string*>(context);
  return fwrite(body.data(), 1, body.size(), out) == body.size() && fflush(out) == 0 ? 0 : 1;
}

TEST(Appender, SolidArchiveWrittenStraightEqualsOneCopiedFromItsBody) {
  Scratch s;
  InDir here(s.dir);
  const std::string body = Bytes(70000, 5);
  s.Write("body", body);
  BodyWriter writer{WriteBody, const_cast<std::string*>(&body), 0};
  ArchiveHeader a = {}, b = {};
  ASSERT_EQ(WriteSolidArchive("a.mox", "body", &a), 0);
  ASSERT_EQ(WriteSolidArchiveBy("b.mox", &b, writer), 0);
  EXPECT_EQ(s.Read("b.mox"), s.Read("a.mox"));
  // An update keeps the comment the archive holds.
  s.Write("note", "a comment");
  ASSERT_EQ(RewriteComment("a.mox", "body", &a, "note"), 0);
  s.Write("b.mox", s.Read("a.mox"));
  b = a;
  ASSERT_EQ(WriteSolidArchive("a.mox", "body", &a), 0);
  ASSERT_EQ(WriteSolidArchiveBy("b.mox", &b, writer), 0);
  EXPECT_EQ(s.Read("b.mox"), s.Read("a.mox"));
  EXPECT_EQ(s.Read("b.mox").substr(36, 9), "a comment");
}

}  // namespace
