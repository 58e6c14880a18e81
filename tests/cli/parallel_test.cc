// SPDX-License-Identifier: MIT
// Work on worker threads changes nothing a user sees: with many threads a
// distributed add and an extraction write the archive, the files and the
// lines that one thread writes, in command-line and archive order.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/cli/archive_util.h"
#include "tests/cli/programs.h"
#include "tests/support/records.h"

namespace {

using namespace archive_test;

RunResult RunWith(const Scratch& s, const std::string& bin, const char* threads,
                  const std::vector<std::string>& args, const std::string& cwd = "") {
  RunOptions o = OptionsIn(s, bin, "moxta", args);
  if (!cwd.empty()) o.cwd = s.Path(cwd);
  o.env.push_back({"MOXTA_THREADS", threads});
  o.timeout_seconds = 120;
  return RunProgram(o);
}

// Files of sizes on both sides of what goes to a worker and of what is
// expanded in memory, one large enough for the codecs to split it over the
// workers both ways, one whose few packed bytes expand to more than memory
// may hold, two of one name from two directories (the later member is the one
// extracted last), a missing name and a repeated file.
void MakeFiles(const Scratch& s) {
  const size_t sizes[] = {100,   4095,   4096,           5000,   30000,
                          65535, 65536,  200000, (1 << 20) + 5, 3 << 20};
  for (size_t i = 0; i < sizeof sizes / sizeof sizes[0]; ++i) {
    s.Write("f" + std::to_string(i) + ".dat", i % 2 ? Text(sizes[i]) : Binary(sizes[i], static_cast<uint32_t>(i)));
  }
  ASSERT_EQ(mkdir(s.Path("d1").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(s.Path("d2").c_str(), 0700), 0);
  s.Write("d1/same.dat", Text(9000));
  s.Write("d2/same.dat", Binary(12000));
  s.Write("zeros.dat", std::string(size_t{3} << 20, '\0'));
}

const std::vector<std::string> kFiles = {
    "f0.dat", "f1.dat", "d1/same.dat", "f2.dat", "f3.dat", "missing", "f4.dat",
    "f5.dat", "d2/same.dat", "f6.dat", "zeros.dat", "f7.dat", "f8.dat", "f9.dat", "f3.dat",
    "f2.dat"};

TEST(Parallel, DistributedAddAndExtractionAsOnOneThread) {
  for (int method : {0, 1, 2, 3}) {
    SCOPED_TRACE("method " + std::to_string(method));
    Scratch one, many;
    MakeFiles(one);
    MakeFiles(many);
    std::vector<std::string> args = {"a", "-C" + std::to_string(method), "arc"};
    args.insert(args.end(), kFiles.begin(), kFiles.end());
    RunResult a1 = RunWith(one, MoxtaBin(), "1", args);
    RunResult a8 = RunWith(many, MoxtaBin(), "8", args);
    EXPECT_EQ(a1.status, 1);  // the missing name
    EXPECT_EQ(a8.status, a1.status);
    EXPECT_EQ(a8.out, a1.out);
    EXPECT_EQ(many.Read("arc.mox"), one.Read("arc.mox"));
    ASSERT_EQ(mkdir(one.Path("x").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(many.Path("x").c_str(), 0700), 0);
    RunResult e1 = RunWith(one, MoxtaBin(), "1", {"e", "../arc"}, "x");
    RunResult e8 = RunWith(many, MoxtaBin(), "8", {"e", "../arc"}, "x");
    EXPECT_EQ(e1.status, 0) << e1.out;
    EXPECT_EQ(e8.status, 0) << e8.out;
    EXPECT_EQ(e8.out, e1.out);
    EXPECT_EQ(many.Read("x/same.dat"), many.Read("d2/same.dat"));
    for (const std::string& f : one.Files()) {
      if (f[0] == 'f' || f[0] == 'z') {
        EXPECT_EQ(many.Read("x/" + f), one.Read(f)) << f;
      }
    }
    // Nothing of the work done ahead stays behind.
    EXPECT_EQ(ListDirectory(many.Path("x")), ListDirectory(one.Path("x")));
    EXPECT_EQ(many.Files(), one.Files());
  }
}

// A small file is read and compressed by a worker ahead of its turn. When it
// changes after that read, its turn takes it anew: the member holds the file as
// it is at its turn, not the bytes read ahead.
TEST(Parallel, FileChangedAfterItWasReadAheadIsAddedAsItIsAtItsTurn) {
  Scratch s;
  s.Write("big.txt", Text(size_t{12} << 20));
  const std::string before = Text(5000), after = "changed\n" + Text(7000);
  bool raced = false;
  for (int tries = 0; tries < 5 && !raced; ++tries) {
    unlink(s.Path("arc.mox").c_str());
    s.Write("small.txt", before);
    RunOptions o = OptionsIn(s, MoxtaBin(), "moxta", {"a", "arc", "big.txt", "small.txt"});
    o.env.push_back({"MOXTA_THREADS", "3"});
    o.timeout_seconds = 120;
    Running run = StartProgram(o);
    // The large file's turn has begun: the small one's job is under way.
    while (OutputSoFar(run).find("Adding big.txt") == std::string::npos) usleep(1000);
    usleep(50000);
    s.Write("small.txt", after);
    // The change counts only when it came before the small file's turn.
    raced = OutputSoFar(run).find("Adding small.txt") == std::string::npos;
    RunResult r = FinishProgram(run);
    ASSERT_EQ(r.status, 0) << r.out;
  }
  ASSERT_TRUE(raced) << "the large file was always done within 50 ms";
  ASSERT_EQ(mkdir(s.Path("x").c_str(), 0700), 0);
  ASSERT_EQ(RunWith(s, MoxtaBin(), "1", {"e", "../arc", "small.txt"}, "x").status, 0);
  EXPECT_TRUE(s.Read("x/small.txt") == after);
}

// `count` small files m0.txt, m1.txt, ... of a few kilobytes each, all
// different, added to arc.mox with SixPack; their contents by name.
std::vector<std::pair<std::string, std::string>> SmallMembers(const Scratch& s, int count) {
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<std::string> args = {"a", "arc"};
  for (int i = 0; i < count; ++i) {
    const std::string name = "m" + std::to_string(i) + ".txt";
    const std::string body = name + "\n" + Text(2000 + static_cast<size_t>(i % 7) * 900);
    s.Write(name, body);
    files.push_back({name, body});
    args.push_back(name);
  }
  EXPECT_EQ(RunWith(s, MoxtaBin(), "1", args).status, 0);
  for (const auto& f : files) unlink(s.Path(f.first).c_str());
  return files;
}

// A member whose packed data ends early ends the run with SixPack's fatal
// error. The members after it that workers had expanded and written ahead
// are gone again: the directory holds what one thread leaves.
TEST(Parallel, ExtractionEndedByAFatalErrorLeavesNoLaterMember) {
  Scratch s;
  SmallMembers(s, 40);
  std::string arc = s.Read("arc.mox");
  ASSERT_EQ(records::ReadLe32(arc, 28), 0u);  // no body checksum to keep
  // Cut the data of the 11th member to half, its record's size and checksum
  // following, so that it reads as whole.
  size_t at = 36 + records::ReadLe32(arc, 32);
  for (int i = 0; i < 10; ++i) at += 124 + records::ReadLe32(arc, at + 104);
  const uint32_t size = records::ReadLe32(arc, at + 104);
  const std::string kept = arc.substr(at + 124, size / 2);
  arc = arc.substr(0, at + 104) + records::Le32(static_cast<uint32_t>(kept.size())) +
        records::Le32(records::Checksum(kept)) + arc.substr(at + 112, 12) + kept +
        arc.substr(at + 124 + size);
  s.Write("arc.mox", arc);
  RunResult results[2];
  std::vector<std::string> left[2];
  const char* threads[2] = {"1", "8"};
  for (int t = 0; t < 2; ++t) {
    const std::string dir = "x" + std::to_string(t);
    ASSERT_EQ(mkdir(s.Path(dir).c_str(), 0700), 0);
    results[t] = RunWith(s, MoxtaBin(), threads[t], {"e", "../arc"}, dir);
    left[t] = ListDirectory(s.Path(dir));
  }
  EXPECT_EQ(results[0].status, 1);
  EXPECT_NE(results[0].err.find("UNEXPECTED END OF FILE"), std::string::npos) << results[0].err;
  EXPECT_EQ(results[1].status, results[0].status);
  EXPECT_EQ(results[1].out, results[0].out);
  EXPECT_EQ(results[1].err, results[0].err);
  EXPECT_EQ(left[1], left[0]);
}

// An extraction ended by a signal at any moment keeps the members it said were
// done, each whole, and at most the one it was at; nothing written ahead for a
// later member stays.
TEST(Parallel, ExtractionEndedBySignalKeepsOnlyWhatItReported) {
  SKIP_IN_WINDOWS_MODE("POSIX signals");
  Scratch s;
  const auto files = SmallMembers(s, 500);
  std::map<std::string, std::string> content(files.begin(), files.end());
  for (int delay_ms : {2, 5, 10, 20, 40}) {
    SCOPED_TRACE("SIGINT after " + std::to_string(delay_ms) + " ms");
    const std::string dir = "x" + std::to_string(delay_ms);
    ASSERT_EQ(mkdir(s.Path(dir).c_str(), 0700), 0);
    RunOptions o = OptionsIn(s, MoxtaBin(), "moxta", {"e", "../arc"});
    o.cwd = s.Path(dir);
    o.env.push_back({"MOXTA_THREADS", "8"});
    o.timeout_seconds = 60;
    Running run = StartProgram(o);
    usleep(static_cast<useconds_t>(delay_ms) * 1000);
    kill(run.pid, SIGINT);
    RunResult r = FinishProgram(run);
    EXPECT_TRUE(r.status == 128 + SIGINT || r.status == 0) << r.status;
    std::set<std::string> done;
    std::string at;  // the member whose line has no "done" yet
    const std::string start = "  Extracting ", end = " ...";
    for (size_t p = r.out.find(start); p != std::string::npos; p = r.out.find(start, p + 1)) {
      const size_t q = r.out.find(end, p);
      ASSERT_NE(q, std::string::npos) << r.out;
      const std::string name = r.out.substr(p + start.size(), q - p - start.size());
      if (r.out.compare(q + end.size(), 5, "done\n") == 0) {
        done.insert(name);
      } else {
        at = name;
      }
    }
    for (const std::string& f : ListDirectory(s.Path(dir))) {
      EXPECT_TRUE(done.count(f) || f == at) << f << " was not reported";
    }
    for (const std::string& f : done) {
      EXPECT_EQ(s.Read(dir + "/" + f), content[f]) << f;
    }
    if (r.status == 0) {
      EXPECT_EQ(done.size(), files.size());
    }
  }
}

}  // namespace
