// SPDX-License-Identifier: MIT
// Work on worker threads changes nothing a user sees: with many threads a
// distributed add and an extraction write the archive, the files and the
// lines that one thread writes, in command-line and archive order.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/cli/archive_util.h"
#include "tests/cli/programs.h"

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

}  // namespace
