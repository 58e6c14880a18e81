// SPDX-License-Identifier: MIT
// The add command (A, M) in both layouts: progress lines, the archive's bytes,
// updates, the layout warnings, and the files that can't be added.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/cli/archive_util.h"
#include "tests/cli/programs.h"

namespace {

using namespace archive_test;

// Runs moxta in the scratch directory, checks its status, an empty standard error and the leading
// banner, and returns what follows the banner. These checks don't stop the test, so the output may
// be shorter than the banner; std::min then makes substr return "" where a start past the end
// would throw.
std::string Moxta(const Scratch& s, const std::vector<std::string>& args, int want_status = 0) {
  RunResult r = RunIn(s, MoxtaBin(), "moxta", args);
  EXPECT_EQ(r.status, want_status) << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.compare(0, MoxtaBanner().size(), MoxtaBanner()), 0) << r.out;
  return r.out.substr(std::min(r.out.size(), MoxtaBanner().size()));
}

// A distributed member as the add flow writes it: `data` compressed by `method`.
std::string PackedMember(const std::string& name, const std::string& data, int method) {
  std::string packed = Codec(method, "c", data);
  Entry e;
  e.name = name;
  e.method = static_cast<uint32_t>(method);
  e.stored_size = static_cast<uint32_t>(packed.size());
  // Two checksums go into the record: one over the packed bytes as they lie in the archive, the
  // other over the original data. Swapping them would go unnoticed only where packing leaves the
  // data as it was.
  e.arc_crc = Checksum(packed);
  e.arc_crc_set = 1;
  e.ext_crc = Checksum(data);
  e.ext_crc_set = 1;
  return Encode(e) + packed;
}

// Builds the expected solid archive: `inner`, the members joined together, is packed in one codec
// call. The order is header, comment, packed body. The body checksum covers the packed body alone,
// so two archives that differ just in their comment share it.
std::string SolidArchive(const std::string& inner, int method, const std::string& comment = "") {
  std::string body = Codec(method, "c", inner);
  Header h;
  h.layout = 1;
  h.method = static_cast<uint32_t>(method);
  h.body_crc = Checksum(body);
  h.body_crc_set = 1;
  h.comment_length = static_cast<uint32_t>(comment.size());
  return Encode(h) + comment + body;
}

std::string Method(int m) { return "-C" + std::to_string(m); }

TEST(ArchiveAdd, NewDistributedArchivePerMethod) {
  const std::string text = Text(9000), bin = Binary(3000);
  for (int m = 0; m <= 3; ++m) {
    Scratch s;
    s.Write("a.txt", text);
    s.Write("b.bin", bin);
    s.Write("e", "");
    // LZHUF keeps its ring from one call to the next within a run, so only the
    // first member of a run can be predicted by a separate codec run.
    std::vector<std::string> args = {"a", Method(m), "arc", "a.txt"};
    // With method 1 the run gets a.txt alone; the other methods get all three files, the empty one
    // included.
    if (m != 1) args.insert(args.end(), {"b.bin", "e"});
    std::string want = "Creating arc.mox (distributed) : \n";
    // The first three arguments are the command, the method and the archive, so the file names
    // start at index 3.
    for (size_t i = 3; i < args.size(); ++i) {
      want += "  Adding " + args[i] + " ... done using " + LongName(m) + "\n";
    }
    EXPECT_EQ(Moxta(s, args), want) << m;
    std::string body = PackedMember("a.txt", text, m);
    if (m != 1) body += PackedMember("b.bin", bin, m) + PackedMember("e", "", m);
    EXPECT_EQ(s.Read("arc.mox"), Distributed(body)) << m;
    // b.bin and e are on disk even when method 1 doesn't add them, so one list serves all four
    // methods. A temporary file left behind, such as 0.tmp, would make the comparison fail.
    std::vector<std::string> left = {"a.txt", "arc.mox", "b.bin", "e"};
    EXPECT_EQ(s.Files(), left);
  }
}

// Method 1 can take several files here, unlike in the distributed test: the joined members are
// packed by a single codec call, which one separate codec run can predict.
TEST(ArchiveAdd, NewSolidArchivePerMethod) {
  const std::string text = Text(30000), bin = Binary(9000);
  for (int m = 0; m <= 3; ++m) {
    Scratch s;
    s.Write("a.txt", text);
    s.Write("b.bin", bin);
    s.Write("one", "x");
    // The carriage return puts the second message over the first on a terminal; the captured
    // output holds both. "Solidated" has two spaces after it because "Solidating " is 11
    // characters long and "Solidated" 9, so the archive name lands in the same column.
    EXPECT_EQ(Moxta(s, {"a", "-S", Method(m), "arc", "a.txt", "b.bin", "one"}),
              "Creating arc.mox (solid) : \n"
              "  Adding a.txt ... done\n"
              "  Adding b.bin ... done\n"
              "  Adding one ... done\n"
              "  Solidating arc.mox\r"
              "  Solidated  arc.mox using " + std::string(LongName(m)) + " \n")
        << m;
    std::string inner =
        StoredMember("a.txt", text) + StoredMember("b.bin", bin) + StoredMember("one", "x");
    EXPECT_EQ(s.Read("arc.mox"), SolidArchive(inner, m)) << m;
    std::vector<std::string> left = {"a.txt", "arc.mox", "b.bin", "one"};
    EXPECT_EQ(s.Files(), left);
  }
}

TEST(ArchiveAdd, MoveAddsLikeAddAndKeepsTheFiles) {
  Scratch s;
  s.Write("a.txt", "move me");
  EXPECT_EQ(Moxta(s, {"m", "-C2", "arc", "a.txt"}),
            "Creating arc.mox (distributed) : \n"
            "  Adding a.txt ... done using KezRLE, by Brisco / Quanter\n");
  // The move command writes the same member that an add would, and the source file must still be
  // there with its content.
  EXPECT_EQ(s.Read("a.txt"), "move me");
  EXPECT_EQ(s.Read("arc.mox"), Distributed(PackedMember("a.txt", "move me", 2)));
}

TEST(ArchiveAdd, DistributedUpdateAppendsBehindTheOldBytes) {
  Scratch s;
  s.Write("a", "first");
  s.Write("b", Text(500));
  Moxta(s, {"a", "-C2", "arc", "a"});
  std::string before = s.Read("arc.mox");
  EXPECT_EQ(Moxta(s, {"a", "-C3", "arc", "b"}),
            "Updating arc.mox (distributed) : \n"
            "  Adding b ... done using KezRLE-2, by Brisco / Quanter\n");
  // The whole old file, header included, must be an exact prefix of the new one. Members keep
  // their own methods: the first was packed with 2 and stays so, while the appended one uses 3.
  EXPECT_EQ(s.Read("arc.mox"), before + PackedMember("b", Text(500), 3));
}

TEST(ArchiveAdd, SolidUpdateRecompressesWithTheNewMethod) {
  Scratch s;
  s.Write("a", Text(4000));
  s.Write("b", Binary(2000));
  Moxta(s, {"a", "-S", "-C3", "arc", "a"});
  // A solid body is one packed stream, so an update has to unpack it, append the new members and
  // pack everything again. That is why the earlier method is named before the files, and why the
  // old member "a" ends up under method 2 as well.
  EXPECT_EQ(Moxta(s, {"a", "-S", "-C2", "arc", "b", "a"}),
            "Updating arc.mox (solid) : \n"
            "  Previously compressed with KezRLE-2, by Brisco / Quanter\n"
            "  Adding b ... done\n"
            "  Adding a ... done\n"
            "  Solidating arc.mox\r"
            "  Solidated  arc.mox using KezRLE, by Brisco / Quanter \n");
  // The same name added again is a second member.
  std::string inner = StoredMember("a", Text(4000)) + StoredMember("b", Binary(2000)) +
                      StoredMember("a", Text(4000));
  EXPECT_EQ(s.Read("arc.mox"), SolidArchive(inner, 2));
  // No files: the archive is only converted to the command line's method.
  EXPECT_EQ(Moxta(s, {"a", "-S", "arc"}),
            "Updating arc.mox (solid) : \n"
            "  Previously compressed with KezRLE, by Brisco / Quanter\n"
            "  Solidating arc.mox\r"
            "  Solidated  arc.mox using SixPack, by Orvel, mods. Brisco \n");
  // Without a -C option the method is 0, so even an update that adds nothing changes the packed
  // body. The members and their order stay the same.
  EXPECT_EQ(s.Read("arc.mox"), SolidArchive(inner, 0));
  std::vector<std::string> left = {"a", "arc.mox", "b"};
  EXPECT_EQ(s.Files(), left);
}

TEST(ArchiveAdd, TheArchivesLayoutWinsOverTheOption) {
  {
    Scratch s;
    s.Write("a", "aaa");
    s.Write("b", "bbb");
    Moxta(s, {"a", "-C2", "arc", "a"});
    // The first heading follows the option on the command line. The archive's own layout then
    // overrides it, which gives the warning and a second heading before the file is added.
    EXPECT_EQ(Moxta(s, {"a", "-S", "-C2", "arc", "b"}),
              "Updating arc.mox (solid) : \n"
              "Warning : Cannot add files solidly to distributed archives, going distributed\n"
              "Updating arc.mox (distributed) : \n"
              "  Adding b ... done using KezRLE, by Brisco / Quanter\n");
    EXPECT_EQ(s.Read("arc.mox"),
              Distributed(PackedMember("a", "aaa", 2) + PackedMember("b", "bbb", 2)));
    std::vector<std::string> left = {"a", "arc.mox", "b"};
    EXPECT_EQ(s.Files(), left);
  }
  {
    Scratch s;
    s.Write("a", "aaa");
    s.Write("b", "bbb");
    Moxta(s, {"a", "-S", "-C3", "arc", "a"});
    // This is the reverse case. Just the layout comes from the archive; the method still comes
    // from the command line, so the body once packed with 3 is expected back under 2. The wording
    // and spacing of the two warnings differ, and both are compared exactly.
    EXPECT_EQ(Moxta(s, {"a", "-C2", "arc", "b"}),
              "Updating arc.mox (distributed) : \n"
              "Warning: Cannot add distributedly to a solid archive, adding solidly\n"
              "Updating arc.mox (solid) : \n"
              "  Previously compressed with KezRLE-2, by Brisco / Quanter\n"
              "  Adding b ... done\n"
              "  Solidating arc.mox\r"
              "  Solidated  arc.mox using KezRLE, by Brisco / Quanter \n");
    EXPECT_EQ(s.Read("arc.mox"), SolidArchive(StoredMember("a", "aaa") + StoredMember("b", "bbb"), 2));
    std::vector<std::string> left = {"a", "arc.mox", "b"};
    EXPECT_EQ(s.Files(), left);
  }
}

TEST(ArchiveAdd, LibraryNameCompletion) {
  Scratch s;
  s.Write("f", "data");
  // No extension and no such file: ".mox" is added; an extension is kept as is.
  const std::string added = "  Adding f ... done using KezRLE, by Brisco / Quanter\n";
  EXPECT_EQ(Moxta(s, {"a", "-C2", "NEW", "f"}), "Creating NEW.mox (distributed) : \n" + added);
  EXPECT_EQ(Moxta(s, {"a", "-C2", "x.arc", "f"}), "Creating x.arc (distributed) : \n" + added);
  // The dot in "sub.d" belongs to the directory and doesn't count as an extension. The base name
  // is cut to 8 characters, "ARCHIVE1234" to "ARCHIVE1", before ".mox" is added. The directory
  // doesn't exist, so creating the archive fails and the status is 1.
  EXPECT_EQ(Moxta(s, {"a", "-C2", "sub.d/ARCHIVE1234", "f"}, 1),
            "Creating sub.d/ARCHIVE1.mox (distributed) : \n"
            "Error: Distributed header cannot be written\n");
  // An existing file without an extension is used under its own name.
  s.Write("DATA", s.Read("NEW.mox"));
  EXPECT_EQ(Moxta(s, {"a", "-C2", "DATA", "f"}),
            "Updating DATA (distributed) : \n"
            "  Adding f ... done using KezRLE, by Brisco / Quanter\n");
  std::vector<std::string> left = {"DATA", "NEW.mox", "f", "x.arc"};
  EXPECT_EQ(s.Files(), left);
}

TEST(ArchiveAdd, SolidAddKeepsTheComment) {
  Scratch s;
  s.Write("a", "alpha");
  s.Write("b", "beta");
  s.Write("note", "a comment\n");
  Moxta(s, {"a", "-S", "-C2", "arc", "a"});
  Moxta(s, {"z", "arc", "note"});
  // The stored comment is shown between the old method and the first added file. It has to survive
  // although the archive is rewritten: it lies outside the packed body, with its length in the
  // header, here 10 bytes counting the line feed.
  EXPECT_EQ(Moxta(s, {"a", "-S", "-C3", "arc", "b"}),
            "Updating arc.mox (solid) : \n"
            "  Previously compressed with KezRLE, by Brisco / Quanter\n"
            "a comment\n"
            "  Adding b ... done\n"
            "  Solidating arc.mox\r"
            "  Solidated  arc.mox using KezRLE-2, by Brisco / Quanter \n");
  EXPECT_EQ(s.Read("arc.mox"),
            SolidArchive(StoredMember("a", "alpha") + StoredMember("b", "beta"), 3, "a comment\n"));
  std::vector<std::string> left = {"a", "arc.mox", "b", "note"};
  EXPECT_EQ(s.Files(), left);
}

TEST(ArchiveAdd, DistributedAddRefreshesASetBodyChecksum) {
  Scratch s;
  s.Write("a", "alpha");
  s.Write("b", Text(3000));
  s.Write("note", "hi");
  Moxta(s, {"a", "-C2", "arc", "a"});
  Moxta(s, {"z", "arc", "note"});
  // The archive has carried a comment since the z command, and its body grows here. The expected
  // bytes need a body checksum that covers both members; one left from before the append would
  // cover just the first.
  Moxta(s, {"a", "-C2", "arc", "b"});
  std::string body = PackedMember("a", "alpha", 2) + PackedMember("b", Text(3000), 2);
  EXPECT_EQ(s.Read("arc.mox"), Distributed(body, "hi"));
  // The t command tests the same archive through the program itself, so the result doesn't rest on
  // this test's own encoder alone.
  RunResult r = RunIn(s, MoxtaBin(), "moxta", {"t", "arc"});
  EXPECT_EQ(r.status, 0) << r.out;
}

TEST(ArchiveAdd, FilesThatCannotBeAdded) {
  const std::string kFatal =
      "Fatal Error: File cannot be opened while calculating the CRC\n"
      "The current archive will be corrupt, and so, please set the option\n"
      "to ignore the CRC when extracting files from this archive\n";
  {
    // A missing file: every step reports it, nothing is appended, the run goes on.
    Scratch s;
    s.Write("ok", "fine");
    // The four errors come from successive steps: reading the file, opening the packed 0.tmp,
    // computing a checksum and appending. " done" is printed even after them, so the exit status
    // of 1 is what tells a caller that something failed.
    EXPECT_EQ(Moxta(s, {"a", "arc", "nofile", "ok"}, 1),
              "Creating arc.mox (distributed) : \n"
              "  Adding nofile ...Error: nofile cannot be opened for read\n"
              "Error: Cannot open 0.tmp\n" + kFatal +
              "Error: Cannot open file for read\n"
              " done using SixPack, by Orvel, mods. Brisco\n"
              "  Adding ok ... done using SixPack, by Orvel, mods. Brisco\n");
    EXPECT_EQ(s.Read("arc.mox"), Distributed(PackedMember("ok", "fine", 0)));
  }
  {
    Scratch s;
    s.Write("ok", "fine");
    // A solid add doesn't pack files one by one, so the message about 0.tmp is absent here. The
    // other errors are the same, and the archive is still completed with the file that could be
    // read.
    EXPECT_EQ(Moxta(s, {"a", "-S", "-C2", "arc", "nofile", "ok"}, 1),
              "Creating arc.mox (solid) : \n"
              "  Adding nofile ...Error: nofile cannot be opened for read\n" + kFatal +
              "Error: Cannot open file for read\n"
              " done\n"
              "  Adding ok ... done\n"
              "  Solidating arc.mox\r"
              "  Solidated  arc.mox using KezRLE, by Brisco / Quanter \n");
    EXPECT_EQ(s.Read("arc.mox"), SolidArchive(StoredMember("ok", "fine"), 2));
  }
}

TEST(ArchiveAdd, NoCompressionAddsNothing) {
  {
    Scratch s;
    s.Write("a", "alpha");
    const std::string kFatal =
        "Fatal Error: File cannot be opened while calculating the CRC\n"
        "The current archive will be corrupt, and so, please set the option\n"
        "to ignore the CRC when extracting files from this archive\n";
    // With method -1 no packed file is made, so the later steps report the same errors as for an
    // input that doesn't exist. The header was written before the files, which leaves a valid
    // archive without members.
    EXPECT_EQ(Moxta(s, {"a", "-C-1", "arc", "a"}, 1),
              "Creating arc.mox (distributed) : \n"
              "  Adding a ...Error: Cannot open 0.tmp\n" + kFatal +
              "Error: Cannot open file for read\n"
              " done using No compression (Solid)\n");
    EXPECT_EQ(s.Read("arc.mox"), Distributed(""));
  }
  {
    Scratch s;
    s.Write("a", "alpha");
    // In the solid layout the file itself is taken in, and the failure comes when the joined
    // members should be packed. The output stops after "Solidating", no archive appears and the
    // temporary files are removed.
    EXPECT_EQ(Moxta(s, {"a", "-S", "-C-1", "arc", "a"}, 1),
              "Creating arc.mox (solid) : \n"
              "  Adding a ... done\n"
              "  Solidating arc.mox\r");
    std::vector<std::string> left = {"a"};
    EXPECT_EQ(s.Files(), left);
  }
  {
    // No files at all on a new solid archive: nothing to compress, no archive.
    Scratch s;
    EXPECT_EQ(Moxta(s, {"a", "-S", "arc"}, 1), "Creating arc.mox (solid) : \n  Solidating arc.mox\r");
    EXPECT_TRUE(s.Files().empty());
  }
}

// The add must not read the temporary file it is writing: with 1.tmp as a file
// argument the inner library grew by copying itself into itself.
TEST(ArchiveAdd, OwnTemporaryFilesAreNotAdded) {
  {
    Scratch s;
    s.Write("a", "alpha");
    // In an empty directory the run's own names start at 0.tmp and 1.tmp, so these arguments reach
    // them. "./0.tmp" has to be recognised too, since comparing plain strings would miss it. After
    // the first error the file is passed over, without the checksum messages that a missing file
    // causes.
    EXPECT_EQ(Moxta(s, {"a", "-S", "-C2", "arc", "a", "1.tmp", "./0.tmp"}, 1),
              "Creating arc.mox (solid) : \n"
              "  Adding a ... done\n"
              "  Adding 1.tmp ...Error: 1.tmp cannot be opened for read\n done\n"
              "  Adding ./0.tmp ...Error: ./0.tmp cannot be opened for read\n done\n"
              "  Solidating arc.mox\r"
              "  Solidated  arc.mox using KezRLE, by Brisco / Quanter \n");
    EXPECT_EQ(s.Read("arc.mox"), SolidArchive(StoredMember("a", "alpha"), 2));
  }
  {
    Scratch s;
    s.Write("a", "alpha");
    // The distributed flow refuses the same names. Neither adds a member, and the archive ends up
    // as if "a" had been the one file given.
    EXPECT_EQ(Moxta(s, {"a", "-C2", "arc", "a", "0.tmp", "1.tmp"}, 1),
              "Creating arc.mox (distributed) : \n"
              "  Adding a ... done using KezRLE, by Brisco / Quanter\n"
              "  Adding 0.tmp ...Error: 0.tmp cannot be opened for read\n"
              " done using KezRLE, by Brisco / Quanter\n"
              "  Adding 1.tmp ...Error: 1.tmp cannot be opened for read\n"
              " done using KezRLE, by Brisco / Quanter\n");
    EXPECT_EQ(s.Read("arc.mox"), Distributed(PackedMember("a", "alpha", 2)));
    std::vector<std::string> left = {"a", "arc.mox"};
    EXPECT_EQ(s.Files(), left);
  }
}

// Unprivileged runs: permission bits hold.
RunResult RunAsUser(const Scratch& s, const std::vector<std::string>& args) {
  // Returns the raw result, so callers compare the banner and the status themselves. Without
  // `unprivileged`, a test run as root would pass through the permission bits, and the read-only
  // cases would prove nothing.
  RunOptions opts = OptionsIn(s, MoxtaBin(), "moxta", args);
  opts.unprivileged = true;
  return RunProgram(opts);
}

// Inputs are only read: a read-only file is added like any other.
TEST(ArchiveAdd, ReadOnlyFileIsAdded) {
  Scratch s;
  s.OpenToAll();
  s.Write("a", "alpha");
  s.Write("ro", "read only");
  s.Write("b", "beta");
  // Modes are set outright so that the outcome doesn't hang on the umask of whoever runs the
  // tests. With 0444 on "ro", an attempt to open it for writing as well as reading would fail.
  chmod(s.Path("a").c_str(), 0666);
  chmod(s.Path("b").c_str(), 0666);
  chmod(s.Path("ro").c_str(), 0444);
  RunResult r = RunAsUser(s, {"a", "-C2", "arc", "a", "ro", "b"});
  EXPECT_EQ(r.out, MoxtaBanner() +
                       "Creating arc.mox (distributed) : \n"
                       "  Adding a ... done using KezRLE, by Brisco / Quanter\n"
                       "  Adding ro ... done using KezRLE, by Brisco / Quanter\n"
                       "  Adding b ... done using KezRLE, by Brisco / Quanter\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(s.Read("arc.mox"), Distributed(PackedMember("a", "alpha", 2) +
                                           PackedMember("ro", "read only", 2) +
                                           PackedMember("b", "beta", 2)));

  r = RunAsUser(s, {"a", "-S", "-C2", "sol", "a", "ro"});
  EXPECT_EQ(r.out, MoxtaBanner() +
                       "Creating sol.mox (solid) : \n"
                       "  Adding a ... done\n"
                       "  Adding ro ... done\n"
                       "  Solidating sol.mox\r"
                       "  Solidated  sol.mox using KezRLE, by Brisco / Quanter \n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(s.Read("sol.mox"),
            SolidArchive(StoredMember("a", "alpha") + StoredMember("ro", "read only"), 2));
  std::vector<std::string> left = {"a", "arc.mox", "b", "ro", "sol.mox"};
  EXPECT_EQ(s.Files(), left);
}

TEST(ArchiveAdd, ReadOnlyArchiveStaysAsItWas) {
  Scratch s;
  s.OpenToAll();
  s.Write("a", "alpha");
  chmod(s.Path("a").c_str(), 0666);
  // Both archives are made by an ordinary run while they are still writable; the read-only mode is
  // set afterwards, and their bytes are saved for the comparison at the end.
  Moxta(s, {"a", "-C2", "dis", "a"});
  Moxta(s, {"a", "-S", "-C2", "sol", "a"});
  chmod(s.Path("dis.mox").c_str(), 0444);
  chmod(s.Path("sol.mox").c_str(), 0444);
  std::string dis = s.Read("dis.mox"), sol = s.Read("sol.mox");

  // The distributed add packs "a" first and meets the read-only archive when it appends the
  // member, so the error appears after "Adding". " done" still follows, and the status is 1.
  RunResult r = RunAsUser(s, {"a", "-C2", "dis", "a"});
  EXPECT_EQ(r.out, MoxtaBanner() +
                       "Updating dis.mox (distributed) : \n"
                       "  Adding a ...Error: Cannot open library for write\n"
                       " done using KezRLE, by Brisco / Quanter\n");
  EXPECT_EQ(r.status, 1);
  // The archive is read (inputs are only read), and the rewrite refuses it.
  r = RunAsUser(s, {"a", "-S", "sol", "a"});
  EXPECT_EQ(r.out, MoxtaBanner() +
                       "Updating sol.mox (solid) : \n"
                       "  Previously compressed with KezRLE, by Brisco / Quanter\n"
                       "  Adding a ... done\n"
                       "  Solidating sol.mox\r"
                       "Error: Cannot open library for write\n");
  EXPECT_EQ(r.status, 1);
  // A refused write must leave both archives byte for byte as they were, and the file list below
  // shows that the temporary files are gone as well.
  EXPECT_EQ(s.Read("dis.mox"), dis);
  EXPECT_EQ(s.Read("sol.mox"), sol);
  std::vector<std::string> left = {"a", "dis.mox", "sol.mox"};
  EXPECT_EQ(s.Files(), left);
}

TEST(ArchiveAdd, UnwritableDirectory) {
  SKIP_IN_WINDOWS_MODE(kNoUidSwitch);
  Scratch s;
  s.Write("a", "alpha");
  chmod(s.Path("a").c_str(), 0666);
  // The directory is closed after "a" is written, as the test needs to create that file in it
  // first.
  chmod(s.dir.c_str(), 0555);
  RunResult r = RunAsUser(s, {"a", "arc", "a"});
  // The two layouts fail at different points. The distributed one writes its header to the archive
  // before the first file, so it stops there with no "Adding" line. The solid one first needs a
  // temporary library, so its error shows up while the file is being added.
  EXPECT_EQ(r.out, MoxtaBanner() +
                       "Creating arc.mox (distributed) : \n"
                       "Error: Distributed header cannot be written\n");
  EXPECT_EQ(r.status, 1);
  r = RunAsUser(s, {"a", "-S", "arc", "a"});
  EXPECT_EQ(r.out, MoxtaBanner() +
                       "Creating arc.mox (solid) : \n"
                       "  Adding a ...Error: Cannot open library for write\n"
                       " done\n"
                       "  Solidating arc.mox\r");
  EXPECT_EQ(r.status, 1);
  std::vector<std::string> left = {"a"};
  EXPECT_EQ(s.Files(), left);
}

// Makes bytes that look random but are the same on each call, so Noise(2000) equals the first 2000
// bytes of Noise(40000). The arithmetic wraps at 32 bits. The top byte is taken because the low
// bits of such a generator repeat quickly; the lowest one merely alternates. The first byte is
// 0xE1.
std::string Noise(size_t n) {
  std::string s(n, '\0');
  uint32_t x = 4242;
  for (char& c : s) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

// The size limit acts on the files this one run writes and takes the part of a full disk. Archives
// prepared through Moxta are written without it.
RunResult RunLimited(const Scratch& s, const std::vector<std::string>& args, long limit) {
  RunOptions opts = OptionsIn(s, MoxtaBin(), "moxta", args);
  opts.file_size_limit = limit;
  return RunProgram(opts);
}

// A full disk must not cost the archive that was there.
TEST(ArchiveAdd, WriteFailureKeepsThePreviousArchive) {
  SKIP_IN_WINDOWS_MODE(kNoFileSizeLimit);
  const std::string big = Noise(40000);  // KezRLE can't shrink it
  {
    // The compressed file fits, the archive grown by it does not.
    Scratch s;
    s.Write("a", Text(2000));
    s.Write("big", big);
    Moxta(s, {"a", "-C2", "arc", "a"});
    std::string before = s.Read("arc.mox");
    // The limit has to lie between two sizes: above the packed form of the 40000 noise bytes, and
    // below the archive once that is appended to the header and the first member. Changing the
    // length of either input can move the failure to another step.
    RunResult r = RunLimited(s, {"a", "-C2", "arc", "big"}, 41000);
    EXPECT_EQ(r.out, MoxtaBanner() +
                         "Updating arc.mox (distributed) : \n"
                         "  Adding big ...Error: Cannot write arc.mox\n"
                         " done using KezRLE, by Brisco / Quanter\n");
    EXPECT_EQ(r.status, 1);  // the file lost to the full disk fails the add
    // The append had already begun when the limit was hit, so equality here means that the partly
    // written member was taken off again.
    EXPECT_EQ(s.Read("arc.mox"), before);
    std::vector<std::string> left = {"a", "arc.mox", "big"};
    EXPECT_EQ(s.Files(), left);
  }
  {
    // Not even the compressed file fits: the compressor's partial output is
    // removed before the steps that follow, and they report it missing.
    Scratch s;
    s.Write("big", big);
    // A distributed add without files still creates an archive, one with a header and no members.
    // It is the starting point that must survive.
    Moxta(s, {"a", "-C2", "arc"});
    // At 20000 bytes, half of the noise, the packed file can't be completed. The messages after
    // the first are those of an input that can't be read, since 0.tmp no longer exists.
    RunResult r = RunLimited(s, {"a", "-C2", "arc", "big"}, 20000);
    EXPECT_EQ(r.out, MoxtaBanner() +
                         "Updating arc.mox (distributed) : \n"
                         "  Adding big ...Error: Cannot write 0.tmp\n"
                         "Error: Cannot open 0.tmp\n"
                         "Fatal Error: File cannot be opened while calculating the CRC\n"
                         "The current archive will be corrupt, and so, please set the option\n"
                         "to ignore the CRC when extracting files from this archive\n"
                         "Error: Cannot open file for read\n"
                         " done using KezRLE, by Brisco / Quanter\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(s.Read("arc.mox"), Distributed(""));
    std::vector<std::string> left = {"arc.mox", "big"};
    EXPECT_EQ(s.Files(), left);
  }
  {
    // The temporary files fit, the rewritten solid archive does not.
    Scratch dry;
    // A trial run without a limit measures the finished archive, because its packed size isn't
    // known beforehand.
    dry.Write("a", Noise(2000));
    dry.Write("big", big);
    Moxta(dry, {"a", "-S", "-C2", "arc", "a", "big"});
    long full_size = static_cast<long>(dry.Read("arc.mox").size());
    // The limit used below is full_size - 1. It must be at least 2000 + 40000 + 2 * 124 = 42248
    // bytes, or a temporary file could hit it first and the test would exercise the wrong step.
    ASSERT_GE(full_size - 1, static_cast<long>(2000 + big.size() + 2 * 124));

    Scratch s;
    s.Write("a", Noise(2000));
    s.Write("big", big);
    Moxta(s, {"a", "-S", "-C2", "arc", "a"});
    std::string before = s.Read("arc.mox");
    // The limit is one byte short of the finished archive, so the rewrite fails at its very end,
    // when nearly all of the new content is out.
    RunResult r = RunLimited(s, {"a", "-S", "-C2", "arc", "big"}, full_size - 1);
    // The output is searched for the error and for the absence of "Solidated", without pinning the
    // file name in the message.
    EXPECT_NE(r.out.find("Error: Cannot write"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Solidated"), std::string::npos) << r.out;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(s.Read("arc.mox"), before);
    std::vector<std::string> left = {"a", "arc.mox", "big"};
    EXPECT_EQ(s.Files(), left);
  }
}

TEST(ArchiveAdd, GatewayTakesOverTheAddWhenAnArchiverIsSelected) {
  SKIP_IN_WINDOWS_MODE("the template is POSIX shell; see GatewayWindows");
  // A profile selected by "default" receives the add; the MOXTA flow never runs.
  Scratch s;
  // The run uses a copy of the program inside the scratch directory, with moxta.ini beside it, so
  // the profile belongs to this test alone.
  std::string bin = s.Path("moxta");
  RunOptions cp;
  cp.program = "/bin/cp";
  cp.args = {MoxtaBin(), bin};
  ASSERT_EQ(RunProgram(cp).status, 0);
  s.Write("moxta.ini",
          "[archiver]\nnumber=1\ndefault=1\n"
          "[archiver1]\nname=ECHO\ncompress=echo packed @a @f > log\n");
  s.Write("a", "alpha");
  RunResult r = RunIn(s, bin, bin, {"a", "arc", "a", "b"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("Creating"), std::string::npos) << r.out;
  // In the template @a became "arc", without ".mox", and @f became "a". The argument "b" names no
  // file here and doesn't reach the command.
  EXPECT_EQ(s.Read("log"), "packed arc a\n");
  EXPECT_FALSE(s.Exists("arc.mox"));
  EXPECT_FALSE(s.Exists("0.tmp"));
}

}  // namespace

namespace {

// A file of 2 GiB (sparse here) does not fit the format's size field: it is left
// out with its message and the add goes on.
TEST(ArchiveAdd, FileTooLargeForTheArchive) {
  Scratch s;
  s.Write("small", "fits");
  s.Write("huge", "");
  // Growing the empty file with truncate gives it its length without writing data. 2147483648 is
  // 2^31, one more than a signed 32-bit number can hold.
  ASSERT_EQ(truncate(s.Path("huge").c_str(), 2147483648LL), 0);
  // The size is refused before any packing, so a single message appears and none about the
  // checksum follows. The small file after it is still added, and the status of 1 records the one
  // left out.
  EXPECT_EQ(Moxta(s, {"a", "-C2", "arc", "huge", "small"}, 1),
            "Creating arc.mox (distributed) : \n"
            "  Adding huge ...Error: huge is too large for the archive\n"
            " done using KezRLE, by Brisco / Quanter\n"
            "  Adding small ... done using KezRLE, by Brisco / Quanter\n");
  EXPECT_EQ(s.Read("arc.mox"), Distributed(PackedMember("small", "fits", 2)));
  EXPECT_EQ(Moxta(s, {"a", "-S", "-C2", "sol", "huge", "small"}, 1),
            "Creating sol.mox (solid) : \n"
            "  Adding huge ...Error: huge is too large for the archive\n"
            " done\n"
            "  Adding small ... done\n"
            "  Solidating sol.mox\r"
            "  Solidated  sol.mox using KezRLE, by Brisco / Quanter \n");
  EXPECT_EQ(s.Read("sol.mox"), SolidArchive(StoredMember("small", "fits"), 2));
  std::vector<std::string> left = {"arc.mox", "huge", "small", "sol.mox"};
  EXPECT_EQ(s.Files(), left);
}

}  // namespace

namespace {

// Names longer than the record's field are cut, keeping the extension, and the
// add says so; the member extracts under the stored name.
TEST(ArchiveAdd, LongNameIsStoredShortened) {
  Scratch s;
  // The name has 54 characters and the stored one 47: the seven that go are taken from the end of
  // the stem, so ".txt" survives.
  const std::string long_name = std::string(50, 'n') + ".txt";
  const std::string stored = std::string(43, 'n') + ".txt";
  s.Write(long_name, "long");
  EXPECT_EQ(Moxta(s, {"a", "-C2", "arc", long_name}),
            "Creating arc.mox (distributed) : \n"
            "  Adding " + long_name + " ...Warning: " + long_name + " is stored under the name " +
                stored + "\n done using KezRLE, by Brisco / Quanter\n");
  // Extraction happens in a second directory that holds just the archive, so the file found there
  // under the short name can have come from nowhere else.
  Scratch out;
  out.Write("arc.mox", s.Read("arc.mox"));
  RunResult r = RunIn(out, MoxtaxBin(), "moxtax", {"e", "arc"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(out.Read(stored), "long");
}

}  // namespace
