// SPDX-License-Identifier: MIT
// Runs at the same time in one directory (make -j, xargs -P, two terminals):
// on one archive and on several, adding and reading. Every member of every run
// must end in its archive byte for byte, and no temporary file stay behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/cli/archive_util.h"
#include "tests/cli/programs.h"

namespace {

using namespace archive_test;

constexpr int kRuns = 6;    // runs started together in each round
constexpr int kRounds = 4;

std::string Name(const char* kind, int round, int run) {
  return std::string(kind) + std::to_string(round) + "_" + std::to_string(run) + ".txt";
}

std::string Content(const std::string& name) { return name + "\n" + Text(40000 + name.size() * 997); }

RunOptions Opts(const Scratch& s, const std::string& bin, const std::vector<std::string>& args) {
  RunOptions o = OptionsIn(s, bin, "moxta", args);
  o.timeout_seconds = 120;
  return o;
}

// Extracts `archive` into a fresh directory beside it and returns that directory.
std::string ExtractAll(const Scratch& s, const std::string& archive) {
  std::string dir = "x_" + archive;
  EXPECT_EQ(mkdir(s.Path(dir).c_str(), 0700), 0);
  RunOptions o = Opts(s, MoxtaxBin(), {"e", "../" + archive});
  o.cwd = s.Path(dir);
  RunResult r = RunProgram(o);
  EXPECT_EQ(r.status, 0) << r.out;
  return dir;
}

TEST(Concurrent, UpdatesAndReadsInOneDirectory) {
  Scratch s;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<Running> runs;
    for (int i = 0; i < kRuns; ++i) {
      for (const char* kind : {"f", "g", "h"}) s.Write(Name(kind, round, i), Content(Name(kind, round, i)));
      const std::string method = "-C" + std::to_string(i % 4);
      runs.push_back(StartProgram(Opts(s, MoxtaBin(), {"a", method, "shared", Name("f", round, i)})));
      runs.push_back(StartProgram(Opts(s, MoxtaBin(), {"a", "-S", method, "solid", Name("g", round, i)})));
      runs.push_back(StartProgram(
          Opts(s, MoxtaBin(), {"a", "own" + std::to_string(i), Name("h", round, i)})));
      if (round > 0) {
        runs.push_back(StartProgram(Opts(s, MoxtaxBin(), {"t", "shared"})));
        runs.push_back(StartProgram(Opts(s, MoxtaBin(), {"v", "solid"})));
      }
    }
    for (Running& run : runs) {
      RunResult r = FinishProgram(run);
      EXPECT_EQ(r.status, 0) << "round " << round << "\n" << r.out;
    }
  }
  for (const std::string& f : s.Files()) {
    EXPECT_EQ(f.find(".tmp"), std::string::npos) << "left behind: " << f;
    EXPECT_NE(f.compare(0, 6, "moxta-"), 0) << "left behind: " << f;
  }
  struct Target {
    std::string archive;
    const char* kind;
    int only_run;  // -1: every run's files
  };
  std::vector<Target> targets = {{"shared.mox", "f", -1}, {"solid.mox", "g", -1}};
  for (int i = 0; i < kRuns; ++i) targets.push_back({"own" + std::to_string(i) + ".mox", "h", i});
  for (const Target& t : targets) {
    SCOPED_TRACE(t.archive);
    std::string dir = ExtractAll(s, t.archive);
    size_t expected = 0;
    for (int round = 0; round < kRounds; ++round) {
      for (int i = 0; i < kRuns; ++i) {
        if (t.only_run >= 0 && i != t.only_run) continue;
        const std::string name = Name(t.kind, round, i);
        EXPECT_EQ(s.Read(dir + "/" + name), Content(name)) << name;
        ++expected;
      }
    }
    EXPECT_EQ(ListDirectory(s.Path(dir)).size(), expected);
  }
}

}  // namespace
