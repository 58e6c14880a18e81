// SPDX-License-Identifier: MIT
// Safe on disk, as a user in a shared directory meets it: links and special
// files under the names a run uses, inputs that change while they are read,
// archives damaged by an add cut short, and runs ended by a signal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/cli/archive_util.h"
#include "tests/cli/programs.h"

namespace {

using namespace archive_test;

constexpr unsigned kTimeout = 60;  // a run that would hang fails instead

RunOptions Opts(const Scratch& s, const std::string& bin, const std::vector<std::string>& args) {
  RunOptions o = OptionsIn(s, bin, "moxta", args);
  o.timeout_seconds = kTimeout;
  return o;
}

RunResult RunCmd(const Scratch& s, const std::string& bin, const std::vector<std::string>& args) {
  return RunProgram(Opts(s, bin, args));
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Names of the files a run may have left behind: its temporary files and the
// new file of a rewrite.
std::vector<std::string> Leftovers(const Scratch& s) {
  std::vector<std::string> left;
  for (const std::string& f : s.Files()) {
    bool temp = f.size() > 4 && f.compare(f.size() - 4, 4, ".tmp") == 0;
    if (temp || f.compare(0, 6, "moxta-") == 0) left.push_back(f);
  }
  return left;
}

std::string LinkTarget(const std::string& path) {
  char buf[256] = {};
  return readlink(path.c_str(), buf, sizeof buf - 1) > 0 ? buf : "";
}

// ---- Links and special files under a member's name ---------------------------

TEST(SafeTargets, MemberReplacesLinksAndSpecialFilesNeverWritesThrough) {
  SKIP_IN_WINDOWS_MODE(kNoPosixLinks);
  for (bool full : {true, false}) {
    SCOPED_TRACE(full ? "moxta" : "moxtax");
    Scratch outer;
    outer.Write("victim", "precious");
    ASSERT_EQ(mkdir(outer.Path("in").c_str(), 0700), 0);
    Scratch& s = outer;  // the run works in outer/in
    const std::string in = s.Path("in");
    ASSERT_EQ(symlink(s.Path("victim").c_str(), (in + "/link.txt").c_str()), 0);
    ASSERT_EQ(symlink("../nowhere", (in + "/dangling.txt").c_str()), 0);
    s.Write("in/shared.txt", "old");
    ASSERT_EQ(link((in + "/shared.txt").c_str(), s.Path("other").c_str()), 0);
    ASSERT_EQ(mkfifo((in + "/fifo.txt").c_str(), 0600), 0);
    s.Write("in/plain.txt", "old");
    std::string members;
    for (const char* name : {"link.txt", "dangling.txt", "shared.txt", "fifo.txt", "plain.txt"}) {
      members += StoredMember(name, std::string("new ") + name);
    }
    s.Write("in/arc.mox", Distributed(members));
    RunOptions o = Opts(s, full ? MoxtaBin() : MoxtaxBin(), {"e", "arc"});
    o.cwd = in;
    RunResult r = RunProgram(o);
    EXPECT_EQ(r.status, 0) << r.out;
    for (const char* name : {"link.txt", "dangling.txt", "shared.txt", "fifo.txt", "plain.txt"}) {
      struct stat st;
      ASSERT_EQ(lstat((in + "/" + name).c_str(), &st), 0) << name;
      EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_nlink == 1) << name;
      EXPECT_EQ(s.Read(std::string("in/") + name), std::string("new ") + name);
    }
    EXPECT_EQ(s.Read("victim"), "precious");
    EXPECT_EQ(s.Read("other"), "old");
    EXPECT_FALSE(s.Exists("nowhere"));
  }
}

// ---- Special files as inputs: treated as missing, never waited for -----------

TEST(SafeInputs, FifosAndDevicesAreTreatedAsMissing) {
  SKIP_IN_WINDOWS_MODE(kNoPosixLinks);
  Scratch s;
  ASSERT_EQ(mkfifo(s.Path("fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(s.Path("pipe.mox").c_str(), 0600), 0);
  s.Write("ok", "fine");
  RunResult r = RunCmd(s, MoxtaBin(), {"a", "-C2", "arc", "fifo", "/dev/zero", "ok"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(Has(r.out, "  Adding fifo ...Error: fifo cannot be opened for read\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "  Adding /dev/zero ...Error: /dev/zero cannot be opened for read\n"));
  EXPECT_TRUE(Has(r.out, "  Adding ok ... done using KezRLE, by Brisco / Quanter\n"));
  r = RunCmd(s, MoxtaBin(), {"a", "-S", "-C2", "sol", "fifo", "ok"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(Has(r.out, "  Adding fifo ...Error: fifo cannot be opened for read\n"));
  const std::string arc = s.Read("arc.mox");
  r = RunCmd(s, MoxtaBin(), {"z", "arc", "fifo"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Has(r.out, "Error: Comment file does not exist\n")) << r.out;
  EXPECT_EQ(s.Read("arc.mox"), arc);
  r = RunCmd(s, MoxtaxBin(), {"v", "pipe.mox"});
  EXPECT_EQ(r.out, MoxtaxBanner() + "Error: File unable to open, header not found\n");
  EXPECT_EQ(r.status, 1);
  r = RunCmd(s, MoxtaBin(), {"e", "pipe.mox"});
  EXPECT_EQ(r.out, MoxtaBanner());
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Leftovers(s).empty());
}

// ---- A link planted under a temporary name after the run chose it ------------

// While the run reads a large file, names 0.tmp and 1.tmp are chosen but not
// made yet. Links planted under them then must not be written through: the
// run makes its files under other names and leaves the links alone.
TEST(SafeTemporaries, LinksPlantedAfterTheNamesWereChosen) {
  SKIP_IN_WINDOWS_MODE(kNoPosixLinks);
  Scratch s;
  s.Write("victim0", "precious 0");
  s.Write("victim1", "precious 1");
  s.Write("small", "small file");
  s.Write("big", "");
  ASSERT_EQ(truncate(s.Path("big").c_str(), 64 << 20), 0);  // sparse: cheap to make
  Running run = StartProgram(Opts(s, MoxtaBin(), {"a", "-S", "-C2", "arc", "big", "small"}));
  for (int waited = 0; waited < 100000 && !Has(OutputSoFar(run), "Adding big ..."); ++waited) {
    usleep(200);
  }
  bool planted = symlink("victim0", s.Path("0.tmp").c_str()) == 0 &&
                 symlink("victim1", s.Path("1.tmp").c_str()) == 0;
  RunResult r = FinishProgram(run);
  if (!planted) GTEST_SKIP() << "the run made its files before the links could be planted";
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(s.Read("victim0"), "precious 0");
  EXPECT_EQ(s.Read("victim1"), "precious 1");
  EXPECT_EQ(LinkTarget(s.Path("0.tmp")), "victim0");
  EXPECT_EQ(LinkTarget(s.Path("1.tmp")), "victim1");
  EXPECT_EQ(Leftovers(s), (std::vector<std::string>{"0.tmp", "1.tmp"}));
  r = RunCmd(s, MoxtaBin(), {"t", "arc"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(Has(r.out, TestRow("big"))) << r.out;
  EXPECT_EQ(LinkTarget(s.Path("0.tmp")), "victim0");
  EXPECT_EQ(s.Read("victim0"), "precious 0");
}

// ---- Adds cut short, and archives they leave --------------------------------

// Members appended behind a cut-short member could never be reached: the add
// refuses, and the archive stays as it is.
TEST(SafeAppends, AddToASequenceThatEndsBadlyIsRefused) {
  const std::string good = StoredMember("a.txt", "alpha");
  const std::string cut = good + StoredMember("b.txt", "beta").substr(0, 50);
  Scratch s;
  s.Write("new", "new");
  s.Write("dis.mox", Distributed(cut));
  RunResult r = RunCmd(s, MoxtaBin(), {"a", "dis", "new"});
  EXPECT_EQ(r.out, MoxtaBanner() + "Updating dis.mox (distributed) : \n"
                                   "Error: Archive corrupted (end truncated) \n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(s.Read("dis.mox"), Distributed(cut));
  // The same inside a solid archive's inner library.
  std::string body = Codec(2, "c", cut);
  Header h;
  h.layout = 1;
  h.method = 2;
  h.body_crc = Checksum(body);
  h.body_crc_set = 1;
  s.Write("sol.mox", Encode(h) + body);
  r = RunCmd(s, MoxtaBin(), {"a", "-S", "sol", "new"});
  EXPECT_EQ(r.out, MoxtaBanner() + "Updating sol.mox (solid) : \n"
                                   "  Previously compressed with KezRLE, by Brisco / Quanter\n"
                                   "Error: Archive corrupted (end truncated) \n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(s.Read("sol.mox"), Encode(h) + body);
  EXPECT_TRUE(Leftovers(s).empty());
}

// An add that appends nothing to an archive with a comment leaves it byte for
// byte; one that appends stores a body checksum that holds.
TEST(SafeAppends, CommentedArchiveStaysReadable) {
  Scratch s;
  s.Write("a.txt", "alpha");
  s.Write("b.txt", "beta");
  s.Write("note", "hello");
  ASSERT_EQ(RunCmd(s, MoxtaBin(), {"a", "arc", "a.txt"}).status, 0);
  ASSERT_EQ(RunCmd(s, MoxtaBin(), {"z", "arc", "note"}).status, 0);
  const std::string before = s.Read("arc.mox");
  RunResult r = RunCmd(s, MoxtaBin(), {"a", "arc", "missing"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(s.Read("arc.mox"), before);
  ASSERT_EQ(RunCmd(s, MoxtaBin(), {"a", "arc", "b.txt"}).status, 0);
  r = RunCmd(s, MoxtaxBin(), {"t", "arc"});
  EXPECT_EQ(r.status, 0) << r.out;
}

// A file that grows while it is added (a live log): the member holds exactly
// the size measured, the run says so and fails, and the archive stays sound.
TEST(SafeAppends, FileThatGrowsWhileItIsAdded) {
  // KezRLE, and SixPack, whose large passes read the file ahead on a worker.
  for (const char* method : {"-C2", "-C0"}) {
    for (bool solid : {true, false}) {
      SCOPED_TRACE(std::string(method) + (solid ? " solid" : " distributed"));
      Scratch s;
      s.Write("log.txt", Text(4 << 20));
      s.Write("after.txt", "after");
      pid_t writer = fork();
      if (writer == 0) {
        int fd = open(s.Path("log.txt").c_str(), O_WRONLY | O_APPEND);
        for (;;) {
          if (write(fd, "more log lines\n", 15) < 0) _exit(1);
        }
      }
      // The add starts once the writer is writing (on a busy machine it may not
      // have run yet).
      struct stat st;
      while (stat(s.Path("log.txt").c_str(), &st) == 0 && st.st_size == (4 << 20)) usleep(1000);
      std::vector<std::string> args = {"a", method, "arc", "log.txt", "after.txt"};
      if (solid) args.insert(args.begin() + 1, "-S");
      // On a busy machine the writer may not run while the file is read: the add
      // then rightly sees no change, and is tried again.
      RunResult r = RunCmd(s, MoxtaBin(), args);
      for (int tries = 1; tries < 5 && r.status == 0; ++tries) {
        unlink(s.Path("arc.mox").c_str());
        r = RunCmd(s, MoxtaBin(), args);
      }
      kill(writer, SIGKILL);
      waitpid(writer, nullptr, 0);
      EXPECT_EQ(r.status, 1) << r.out;
      EXPECT_TRUE(Has(r.out, "Warning: log.txt changed while it was read\n")) << r.out;
      ASSERT_EQ(mkdir(s.Path("check").c_str(), 0700), 0);
      RunOptions o = Opts(s, MoxtaxBin(), {"e", "../arc"});
      o.cwd = s.Path("check");
      RunResult e = RunProgram(o);
      EXPECT_EQ(e.status, 0) << e.out;
      const std::string got = s.Read("check/log.txt");
      EXPECT_NE(got, "") << e.out;
      EXPECT_GE(got.size(), size_t{4} << 20);
      EXPECT_EQ(s.Read("log.txt").compare(0, got.size(), got), 0);
      EXPECT_EQ(s.Read("check/after.txt"), "after");
    }
  }
}

// ---- Runs ended by a signal -------------------------------------------------

// A signal at any moment of an update removes the run's temporary files and the
// half-written new archive; the archive is the old one or a whole new one.
TEST(SafeSignals, UpdateEndedBySignalLeavesNothingBehind) {
  SKIP_IN_WINDOWS_MODE("POSIX signals (SIGINT, SIGTERM, SIGHUP)");
  Scratch seed;
  seed.Write("big", Text(6 << 20));
  seed.Write("old.txt", "old member");
  ASSERT_EQ(RunCmd(seed, MoxtaBin(), {"a", "-S", "arc", "old.txt"}).status, 0);
  const std::string old_arc = seed.Read("arc.mox");
  int rounds = 0;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    for (int delay_ms : {1, 5, 20, 60, 150, 400}) {
      SCOPED_TRACE("signal " + std::to_string(sig) + " after " + std::to_string(delay_ms) + " ms");
      Scratch s;
      s.Write("big", seed.Read("big"));
      s.Write("arc.mox", old_arc);
      Running run = StartProgram(Opts(s, MoxtaBin(), {"a", "-S", "arc", "big"}));
      usleep(delay_ms * 1000);
      kill(run.pid, sig);
      RunResult r = FinishProgram(run);
      EXPECT_TRUE(r.status == 128 + sig || r.status == 0) << r.status;
      EXPECT_TRUE(Leftovers(s).empty()) << Leftovers(s)[0];
      const std::string now = s.Read("arc.mox");
      if (now != old_arc) {
        RunResult t = RunCmd(s, MoxtaxBin(), {"t", "arc"});
        EXPECT_EQ(t.status, 0) << t.out;
      }
      ++rounds;
    }
  }
  EXPECT_EQ(rounds, 18);
}

// A distributed add to an archive with a comment, ended part-way. SIGINT cuts
// a half-appended member back and removes the temporary file. SIGKILL can't be
// caught: it may leave the temporary file and a cut-short last member. Either
// way every earlier member still reads (the body checksum is off while members
// are appended), and the next add goes on cleanly or, after SIGKILL, may
// refuse without touching the archive.
TEST(SafeSignals, DistributedAddEndedAtSeveralPoints) {
  SKIP_IN_WINDOWS_MODE("POSIX signals (SIGINT besides SIGKILL)");
  const std::pair<int, int> ends[] = {{SIGINT, 2},  {SIGINT, 10},  {SIGINT, 40},  {SIGINT, 120},
                                      {SIGKILL, 2}, {SIGKILL, 10}, {SIGKILL, 40}, {SIGKILL, 120}};
  for (const auto& end : ends) {
    const int sig = end.first, delay_ms = end.second;
    SCOPED_TRACE("signal " + std::to_string(sig) + " after " + std::to_string(delay_ms) + " ms");
    Scratch s;
    s.Write("old.txt", "old member");
    s.Write("note", "comment");
    s.Write("big", Binary(3 << 20));
    s.Write("next", "next");
    ASSERT_EQ(RunCmd(s, MoxtaBin(), {"a", "-C2", "arc", "old.txt"}).status, 0);
    ASSERT_EQ(RunCmd(s, MoxtaBin(), {"z", "arc", "note"}).status, 0);
    Running run = StartProgram(Opts(s, MoxtaBin(), {"a", "-C2", "arc", "big"}));
    usleep(delay_ms * 1000);
    kill(run.pid, sig);
    FinishProgram(run);
    if (sig != SIGKILL) {
      EXPECT_TRUE(Leftovers(s).empty()) << Leftovers(s)[0];
    }
    for (const std::string& f : Leftovers(s)) unlink(s.Path(f).c_str());
    unlink(s.Path("old.txt").c_str());
    RunResult e = RunCmd(s, MoxtaxBin(), {"e", "arc", "old.txt"});
    EXPECT_EQ(s.Read("old.txt"), "old member") << e.out;
    const std::string before = s.Read("arc.mox");
    RunResult a = RunCmd(s, MoxtaBin(), {"a", "arc", "next"});
    if (a.status == 0 || sig != SIGKILL) {
      EXPECT_EQ(a.status, 0) << a.out;
      EXPECT_EQ(RunCmd(s, MoxtaxBin(), {"t", "arc"}).status, 0);
    } else {
      EXPECT_TRUE(Has(a.out, "Error: Archive corrupted (end truncated) \n")) << a.out;
      EXPECT_EQ(s.Read("arc.mox"), before);
    }
  }
}

// A listing piped into a reader that stops early ends by SIGPIPE and leaves no
// temporary file. The long comment is shown while the body is being copied out.
TEST(SafeSignals, ListingIntoAClosedPipe) {
  SKIP_IN_WINDOWS_MODE("SIGPIPE: Windows has no such signal (a write to a closed pipe fails)");
  Scratch s;
  s.Write("big", Text(8 << 20));
  s.Write("note", Text(1 << 20));
  ASSERT_EQ(RunCmd(s, MoxtaBin(), {"a", "-S", "-C2", "arc", "big"}).status, 0);
  ASSERT_EQ(RunCmd(s, MoxtaBin(), {"z", "arc", "note"}).status, 0);
  RunOptions o = Opts(s, "/bin/sh", {"-c", "'" + MoxtaBin() + "' v arc.mox | head -1"});
  RunResult r = RunProgram(o);
  EXPECT_EQ(r.out, MoxtaBanner().substr(0, MoxtaBanner().find('\n') + 1));
  EXPECT_TRUE(Leftovers(s).empty()) << Leftovers(s)[0];
}

}  // namespace
