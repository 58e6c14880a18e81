// SPDX-License-Identifier: MIT
#include "container/writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "container/reader.h"
#include "container/fileutil.h"
#include "tests/support/harness.h"
#include "tests/unit/container_test_util.h"

using namespace moxta;

namespace {

using container_test::ChildResult;
using container_test::HeaderBytes;
using container_test::InChild;
using container_test::InDir;
using container_test::Le32;
using container_test::Printed;
using container_test::Record;
using container_test::Checksum;

std::string EntryBytes(const EntryHeader& e) {
  unsigned char raw[kEntryHeaderSize];
  EncodeEntryHeader(e, raw);
  return std::string(reinterpret_cast<char*>(raw), sizeof raw);
}

ArchiveHeader Decoded(const std::string& bytes) {
  ArchiveHeader h;
  DecodeArchiveHeader(reinterpret_cast<const unsigned char*>(bytes.data()), &h);
  return h;
}

int ModeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

TEST(Writer, EmptyFileMemberBytes) {
  Scratch s;
  InDir here(s.dir);
  s.Write("EMPTY.TXT", "");
  EntryHeader e;
  ASSERT_EQ(BuildEntry("EMPTY.TXT", &e), 0);
  EXPECT_EQ(EntryBytes(e), Record("EMPTY.TXT", -1, 0, 0, 0, 0, 1));
  ASSERT_EQ(AppendMember("seq", "EMPTY.TXT", &e), 0);
  // The first append creates the target: the sequence starts at offset 0.
  EXPECT_EQ(s.Read("seq"), Record("EMPTY.TXT", -1, 0, 0, 1, 0, 1));
}

TEST(Writer, EntryFromPathWithDirectory) {
  Scratch s;
  InDir here(s.dir);
  mkdir("sub", 0700);
  s.Write("sub/a.txt", "abc");
  EntryHeader e;
  ASSERT_EQ(BuildEntry("sub/a.txt", &e), 0);
  std::string want = Record("a.txt", -1, 3, 0, 0, 0x03247080u, 1);
  want.replace(48, 4, "sub/");
  EXPECT_EQ(EntryBytes(e), want);
  ASSERT_EQ(AppendMember("seq", "sub/a.txt", &e), 0);
  ASSERT_EQ(AppendMember("seq", "sub/a.txt", &e), 0);
  std::string member = Record("a.txt", -1, 3, 0x03247080u, 1, 0x03247080u, 1);
  member.replace(48, 4, "sub/");
  EXPECT_EQ(s.Read("seq"), member + "abc" + member + "abc");
}

TEST(Writer, LongNamesAreCutKeepingTheExtension) {
  Scratch s;
  InDir here(s.dir);
  const std::string x50(50, 'x'), y60(60, 'y');
  struct Case {
    std::string file, stored;
  } cases[] = {
      {std::string(43, 'n') + ".txt", std::string(43, 'n') + ".txt"},  // 47: fits
      {std::string(44, 'n') + ".txt", std::string(43, 'n') + ".txt"},
      {y60 + ".tar.gz", std::string(44, 'y') + ".gz"},
      {"a." + x50, ("a." + x50).substr(0, 47)},  // extension longer than 46 bytes
      {"." + y60, ("." + y60).substr(0, 47)},    // a leading dot is not an extension
  };
  for (const Case& c : cases) {
    s.Write(c.file, "z");
    EntryHeader e;
    std::string out = Printed([&] { EXPECT_EQ(BuildEntry(c.file.c_str(), &e), 0); });
    EXPECT_EQ(std::string(e.name), c.stored) << c.file;
    EXPECT_EQ(e.name[47], '\0');
    std::string warning = c.file.size() > 47
        ? "Warning: " + c.file + " is stored under the name " + c.stored + "\n" : "";
    EXPECT_EQ(out, warning);
  }
  // The directory field is cut to 47 bytes and stays terminated.
  const std::string dir = std::string(60, 'd');
  mkdir(dir.c_str(), 0700);
  s.Write(dir + "/f", "");
  EntryHeader e;
  ASSERT_EQ(BuildEntry((dir + "/f").c_str(), &e), 0);
  EXPECT_EQ(std::string(e.directory), std::string(47, 'd'));
}

TEST(Writer, RefusedFilesLeaveTheRecordAlone) {
  Scratch s;
  InDir here(s.dir);
  EntryHeader e;
  memset(&e, 0x5A, sizeof e);
  const std::string before = EntryBytes(e);
  EXPECT_EQ(Printed([&] { EXPECT_EQ(BuildEntry("missing", &e), 1); }),
            "Error: missing cannot be opened for read\n");
  mkdir("adir", 0700);
  EXPECT_EQ(Printed([&] { EXPECT_EQ(BuildEntry("adir", &e), 1); }),
            "Error: adir cannot be opened for read\n");
  // A file of 2 GiB does not fit the signed 32-bit size (sparse, so it is cheap).
  s.Write("big", "");
  ASSERT_EQ(truncate("big", int64_t{1} << 31), 0);
  EXPECT_EQ(Printed([&] { EXPECT_EQ(BuildEntry("big", &e), 2); }),
            "Error: big is too large for the archive\n");
  // The command's own temporary files are never added, however they are spelt.
  SetTempCounter(7);
  ASSERT_EQ(NextTempName(), "7.tmp");
  s.Write("7.tmp", "temp");  // someone else's file under the run's name
  EXPECT_EQ(Printed([&] { EXPECT_EQ(BuildEntry("7.tmp", &e), 1); }),
            "Error: 7.tmp cannot be opened for read\n");
  std::string spelt = s.dir + "/./7.tmp";
  EXPECT_EQ(Printed([&] { EXPECT_EQ(BuildEntry(spelt.c_str(), &e), 1); }),
            "Error: " + spelt + " cannot be opened for read\n");
  EXPECT_EQ(EntryBytes(e), before);
}

TEST(Writer, AppendFailures) {
  Scratch s;
  InDir here(s.dir);
  s.Write("src", "data");
  EntryHeader e;
  ASSERT_EQ(BuildEntry("src", &e), 0);
  mkdir("adir", 0700);
  EXPECT_EQ(Printed([&] { EXPECT_EQ(AppendMember("adir", "src", &e), 1); }),
            "Error: Cannot open library for write\n");
  EXPECT_EQ(e.arc_crc_set, 1);  // set first, whatever follows
  EXPECT_EQ(Printed([&] { EXPECT_EQ(AppendMember("seq", "nope", &e), 1); }),
            "Fatal Error: File cannot be opened while calculating the CRC\n"
            "The current archive will be corrupt, and so, please set the option\n"
            "to ignore the CRC when extracting files from this archive\n"
            "Error: Cannot open file for read\n");
  EXPECT_EQ(s.Read("seq"), "");
  // Appending a file to itself would never end.
  EXPECT_EQ(Printed([&] { EXPECT_EQ(AppendMember("src", "src", &e), 1); }),
            "Error: Cannot open file for read\n");
  EXPECT_EQ(s.Read("src"), "data");
}

TEST(Writer, NewDistributedArchiveIs36Bytes) {
  Scratch s;
  InDir here(s.dir);
  ASSERT_EQ(WriteDistributedHeader("new.mox"), 0);
  EXPECT_EQ(s.Read("new.mox"), HeaderBytes(0, -1, 0, 0, 0));
  mkdir("adir", 0700);
  EXPECT_EQ(Printed([&] { EXPECT_EQ(WriteDistributedHeader("adir"), 1); }),
            "Error: Distributed header cannot be written\n");
}

TEST(Writer, SolidArchiveFields) {
  Scratch s;
  InDir here(s.dir);
  const std::string body = "compressed inner library";
  s.Write("body", body);
  ArchiveHeader h;
  memset(&h, 0, sizeof h);
  h.method = 2;
  h.reserved20 = 77;
  h.comment_length = 9;  // a new archive has no comment to keep
  ASSERT_EQ(WriteSolidArchive("s.mox", "body", &h), 0);
  std::string want = HeaderBytes(1, 2, Checksum(body), 1, 0);
  want.replace(20, 4, Le32(77));
  EXPECT_EQ(s.Read("s.mox"), want + body);
  EXPECT_EQ(h.comment_length, 0);
  EXPECT_EQ(s.Files(), (std::vector<std::string>{"body", "s.mox"}));
  EXPECT_EQ(Printed([&] { EXPECT_EQ(WriteSolidArchive("t.mox", "nobody", &h), 1); }),
            "Fatal Error: File cannot be opened while calculating the CRC\n"
            "The current archive will be corrupt, and so, please set the option\n"
            "to ignore the CRC when extracting files from this archive\n"
            "Error: Cannot open file for read\n");
  EXPECT_FALSE(s.Exists("t.mox"));
}

TEST(Writer, SolidUpdateKeepsCommentAndPermissions) {
  Scratch s;
  InDir here(s.dir);
  const std::string old_body = "old body", body = "new body bytes";
  s.Write("real.mox", HeaderBytes(1, 0, Checksum(old_body), 1, 5) + "hello" + old_body);
  chmod("real.mox", 0640);
  ASSERT_EQ(symlink("real.mox", "link.mox"), 0);
  s.Write("body", body);
  ArchiveHeader h = Decoded(s.Read("real.mox"));
  h.method = 3;
  ASSERT_EQ(WriteSolidArchive("link.mox", "body", &h), 0);
  // Written through the link: the link stays, the file it names is replaced.
  char target[64] = {};
  ASSERT_GT(readlink("link.mox", target, sizeof target - 1), 0);
  EXPECT_STREQ(target, "real.mox");
  EXPECT_EQ(s.Read("real.mox"), HeaderBytes(1, 3, Checksum(body), 1, 5) + "hello" + body);
  EXPECT_EQ(ModeOf("real.mox"), 0640);
  EXPECT_EQ(s.Files(), (std::vector<std::string>{"body", "link.mox", "real.mox"}));
  // The reader accepts what was written: comment shown, body checksum holds.
  EXPECT_EQ(Printed([] { EXPECT_EQ(CopyOutBody("real.mox", "out"), 0); }), "hello");
  EXPECT_EQ(s.Read("out"), body);
}

TEST(Writer, CommentRewriteFields) {
  Scratch s;
  InDir here(s.dir);
  const std::string body = Record("A", -1, 1, Checksum("x"), 1) + "x";
  std::string old = HeaderBytes(0, -1, 0, 0, 3) + "old" + body;
  old.replace(6, 2, "\x01\x02");  // reserved bytes come from the record unchanged
  s.Write("d.mox", old);
  chmod("d.mox", 0604);
  s.Write("body", body);
  s.Write("note", "new comment");
  ArchiveHeader h = Decoded(old);
  ASSERT_EQ(RewriteComment("d.mox", "body", &h, "note"), 0);
  std::string want = HeaderBytes(0, -1, Checksum(body), 1, 11) + "new comment" + body;
  want.replace(6, 2, "\x01\x02");
  EXPECT_EQ(s.Read("d.mox"), want);
  EXPECT_EQ(ModeOf("d.mox"), 0604);
  // An empty comment still turns the body checksum on.
  s.Write("empty", "");
  ASSERT_EQ(RewriteComment("d.mox", "body", &h, "empty"), 0);
  want = HeaderBytes(0, -1, Checksum(body), 1, 0) + body;
  want.replace(6, 2, "\x01\x02");
  EXPECT_EQ(s.Read("d.mox"), want);
  // The archive itself may serve as the comment file.
  ASSERT_EQ(RewriteComment("d.mox", "body", &h, "d.mox"), 0);
  EXPECT_EQ(s.Read("d.mox").substr(36, want.size()), want);
  EXPECT_EQ(s.Files(), (std::vector<std::string>{"body", "d.mox", "empty", "note"}));
}

TEST(Writer, CommentRewriteFailuresLeaveTheArchive) {
  Scratch s;
  InDir here(s.dir);
  const std::string archive = HeaderBytes(0, -1, 0, 0, 0);
  s.Write("d.mox", archive);
  s.Write("body", "");
  s.Write("note", "c");
  ArchiveHeader h = Decoded(archive);
  EXPECT_EQ(Printed([&] { EXPECT_EQ(RewriteComment("d.mox", "body", &h, "absent"), 1); }),
            "Error: Comment file does not exist\n");
  EXPECT_EQ(Printed([&] { EXPECT_EQ(RewriteComment("d.mox", "nobody", &h, "note"), 1); }),
            "Fatal Error: File cannot be opened while calculating the CRC\n"
            "The current archive will be corrupt, and so, please set the option\n"
            "to ignore the CRC when extracting files from this archive\n"
            "Error: Cannot open file for read\n");
  mkdir("adir", 0700);
  EXPECT_EQ(Printed([&] { EXPECT_EQ(RewriteComment("adir", "body", &h, "note"), 1); }),
            "Error: Cannot open library file for write\n");
  EXPECT_EQ(s.Read("d.mox"), archive);
  EXPECT_EQ(s.Files(), (std::vector<std::string>{"adir", "body", "d.mox", "note"}));
}

TEST(Writer, BodyChecksumRefreshAfterAppend) {
  Scratch s;
  InDir here(s.dir);
  const std::string first = Record("A", -1, 1, Checksum("a"), 1) + "a";
  s.Write("d.mox", HeaderBytes(0, -1, Checksum(first), 1, 2) + "hi" + first);
  s.Write("B", "bb");
  EntryHeader e;
  ASSERT_EQ(BuildEntry("B", &e), 0);
  ASSERT_EQ(AppendMember("d.mox", "B", &e), 0);
  ArchiveHeader h = Decoded(s.Read("d.mox"));
  ASSERT_EQ(RefreshBodyChecksum("d.mox", &h), 0);
  std::string now = s.Read("d.mox");
  EXPECT_EQ(h.body_crc, Checksum(now.substr(38)));
  EXPECT_EQ(now.substr(24, 4), Le32(Checksum(now.substr(38))));
  EXPECT_EQ(Printed([] { EXPECT_EQ(CopyOutBody("d.mox", "out"), 0); }), "hi");
  // Without a stored body checksum there is nothing to refresh.
  const std::string plain = HeaderBytes(0, -1, 0, 0, 0) + first;
  s.Write("p.mox", plain);
  ArchiveHeader p = Decoded(plain);
  EXPECT_EQ(RefreshBodyChecksum("p.mox", &p), 0);
  EXPECT_EQ(s.Read("p.mox"), plain);
}

// The add clears the body checksum's flag before its first append and sets it
// again, with the new checksum, after the last: an add cut short in between
// leaves an archive whose members all read.
TEST(Writer, BodyChecksumIsOffWhileMembersAreAppended) {
  Scratch s;
  InDir here(s.dir);
  const std::string first = Record("A", -1, 1, Checksum("a"), 1) + "a";
  const std::string before = HeaderBytes(0, -1, Checksum(first), 1, 2) + "hi" + first;
  s.Write("d.mox", before);
  ArchiveHeader h = Decoded(before);
  ASSERT_EQ(ClearBodyChecksum("d.mox", &h), 0);
  EXPECT_EQ(s.Read("d.mox"), HeaderBytes(0, -1, Checksum(first), 0, 2) + "hi" + first);
  EXPECT_EQ(h.body_crc_set, 1);  // the caller still knows to store it again
  ASSERT_EQ(RefreshBodyChecksum("d.mox", &h), 0);
  EXPECT_EQ(s.Read("d.mox"), before);
}

// A source that no longer holds the size measured for its record: exactly that
// many bytes go in (zero bytes make up a shrunk file), the record's checksum
// covers them, and the add is told.
TEST(Writer, AppendCopiesExactlyTheMeasuredSize) {
  struct Case {
    const char* what;
    std::string now;  // the source when it is copied
    std::string stored;
  } cases[] = {
      {"shrank", "abc", std::string("abc\0\0", 5)},
      {"grew", "abcdefgh", "abcde"},
      {"same size, other bytes", "vwxyz", "vwxyz"},
  };
  for (const Case& c : cases) {
    Scratch s;
    InDir here(s.dir);
    s.Write("src", "abcde");
    EntryHeader e;
    ASSERT_EQ(BuildEntry("src", &e), 0);
    s.Write("src", c.now);
    EXPECT_EQ(Printed([&] { EXPECT_EQ(AppendMember("seq", "src", &e), kAppendChanged); }),
              "Warning: src changed while it was read\n")
        << c.what;
    EXPECT_EQ(s.Read("seq"),
              Record("src", -1, 5, Checksum(c.stored), 1, Checksum(c.stored), 1) + c.stored)
        << c.what;
  }
}

// A rewrite keeps the archive's owner and group (checked as root, who may set them).
TEST(Writer, RewriteKeepsOwnerAndGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file away";
  Scratch s;
  InDir here(s.dir);
  s.Write("a.mox", HeaderBytes(1, 0, Checksum("old"), 1, 0) + "old");
  ASSERT_EQ(chown("a.mox", 65534, 65534), 0);
  s.Write("body", "new");
  ArchiveHeader h = Decoded(s.Read("a.mox"));
  ASSERT_EQ(WriteSolidArchive("a.mox", "body", &h), 0);
  struct stat st;
  ASSERT_EQ(stat("a.mox", &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  EXPECT_EQ(s.Read("a.mox"), HeaderBytes(1, 0, Checksum("new"), 1, 0) + "new");
}

// A full disk (a small file size limit) part-way through each writer.
TEST(Writer, WriteFailuresKeepThePreviousArchive) {
  Scratch s;
  const std::string old_body(3000, 'o'), big(20000, 'b');
  const std::string solid = HeaderBytes(1, 0, Checksum(old_body), 1, 4) + "note" + old_body;
  s.Write("s.mox", solid);
  s.Write("body", big);
  s.Write("big", big);
  const std::vector<std::string> files = s.Files();

  ChildResult r = InChild(s.dir, 8192, false, [&] {
    ArchiveHeader h = Decoded(solid);
    return WriteSolidArchive("s.mox", "body", &h);
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Error: Cannot write s.mox\n");

  r = InChild(s.dir, 8192, false, [&] {
    ArchiveHeader h = Decoded(solid);
    return RewriteComment("s.mox", "body", &h, "big");
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Error: Cannot write s.mox\n");
  EXPECT_EQ(s.Read("s.mox"), solid);
  EXPECT_EQ(s.Files(), files);  // no half-made archive left behind

  r = InChild(s.dir, 8192, false, [&] {
    EntryHeader e;
    return BuildEntry("big", &e) + AppendMember("s.mox", "big", &e);
  });
  EXPECT_EQ(r.status, kAppendWriteFailed);
  EXPECT_EQ(r.out, "Error: Cannot write s.mox\n");
  EXPECT_EQ(s.Read("s.mox"), solid);  // cut back to its length before the append

  r = InChild(s.dir, 30, false, [&] { return WriteDistributedHeader("n.mox"); });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Error: Cannot write n.mox\n");
  EXPECT_FALSE(s.Exists("n.mox"));
}

// Run as an ordinary user, since root may write anything.
TEST(Writer, ArchivesTheUserMayNotWriteStayAsTheyAre) {
  Scratch s;
  const std::string archive = HeaderBytes(1, 0, 0, 1, 0);
  mkdir(s.Path("ro").c_str(), 0777);
  mkdir(s.Path("closed").c_str(), 0777);
  s.Write("ro/s.mox", archive);
  s.Write("closed/s.mox", archive);
  s.Write("body", "b");
  s.Write("note", "c");
  chmod(s.Path("body").c_str(), 0666);
  chmod(s.Path("ro/s.mox").c_str(), 0444);
  chmod(s.Path("closed/s.mox").c_str(), 0666);
  chmod(s.Path("closed").c_str(), 0555);  // no new file can be made here
  s.OpenToAll();
  for (const char* path : {"ro/s.mox", "closed/s.mox"}) {
    ChildResult r = InChild(s.dir, -1, true, [&] {
      ArchiveHeader h = Decoded(archive);
      return WriteSolidArchive(path, "body", &h) + RewriteComment(path, "body", &h, "note");
    });
    EXPECT_EQ(r.status, 2) << path;
    EXPECT_EQ(r.out, "Error: Cannot open library for write\n"
                     "Error: Cannot open library file for write\n") << path;
    EXPECT_EQ(s.Read(path), archive) << path;
  }
  chmod(s.Path("closed").c_str(), 0777);
}

}  // namespace
