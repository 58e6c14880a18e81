// SPDX-License-Identifier: MIT
// What only the Windows programs show: their archives are byte for byte those
// of the programs built here, and the gateway runs its templates through
// cmd.exe. These tests run in Windows mode only (MOXTA_WINDOWS_BIN).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/cli/archive_util.h"
#include "tests/cli/gateway_util.h"
#include "tests/cli/programs.h"

namespace {

using namespace archive_test;

#define NEEDS_WINDOWS_MODE() \
  if (!WindowsMode()) GTEST_SKIP() << "runs against the Windows programs (MOXTA_WINDOWS_BIN)"

using gateway_test::kSpawn;

// The same files in a fresh directory.
void WriteInputs(const Scratch& s) {
  s.Write("text.txt", Text(30000));
  s.Write("data.bin", Binary(20000));
  s.Write("empty", "");
  s.Write("runs.dat", std::string(5000, 'x') + std::string(3000, '\0') + "end");
}

const std::vector<std::string> kInputs = {"text.txt", "data.bin", "empty", "runs.dat"};

RunResult RunAs(const Scratch& s, const std::string& program, const std::vector<std::string>& args) {
  return RunIn(s, program, "moxta", args);
}

// Both programs make one archive of the same files, every method in both
// layouts, with a comment added; the archives are the same bytes, and each
// program's moxtax extracts the other's.
TEST(CrossPlatform, ArchivesAreIdenticalAndExtractEachOther) {
  NEEDS_WINDOWS_MODE();
  const std::string linux_bin[2] = {NativeMoxtaBin(), NativeMoxtaxBin()};
  const std::string windows_bin[2] = {MoxtaBin(), MoxtaxBin()};
  for (int method = 0; method <= 3; ++method) {
    for (bool solid : {false, true}) {
      SCOPED_TRACE("method " + std::to_string(method) + (solid ? " solid" : " distributed"));
      std::vector<std::string> add = {"a", "-C" + std::to_string(method)};
      if (solid) add.push_back("-S");
      add.push_back("arc");
      add.insert(add.end(), kInputs.begin(), kInputs.end());
      Scratch made[2];  // by Linux, by Windows
      for (int side = 0; side < 2; ++side) {
        const std::string& moxta = side == 0 ? linux_bin[0] : windows_bin[0];
        WriteInputs(made[side]);
        made[side].Write("note", "made on both\r\nsides\n");
        ASSERT_EQ(RunAs(made[side], moxta, add).status, 0);
        ASSERT_EQ(RunAs(made[side], moxta, {"z", "arc", "note"}).status, 0);
        ASSERT_EQ(RunAs(made[side], moxta, {"a", "arc", "empty"}).status, 0);
      }
      const std::string archive = made[0].Read("arc.mox");
      EXPECT_EQ(made[1].Read("arc.mox"), archive);
      for (int side = 0; side < 2; ++side) {
        // The other side's moxtax extracts this side's archive.
        const std::string& moxtax = side == 0 ? windows_bin[1] : linux_bin[1];
        Scratch out;
        out.Write("arc.mox", made[side].Read("arc.mox"));
        RunResult e = RunAs(out, moxtax, {"e", "arc"});
        EXPECT_EQ(e.status, 0) << e.out;
        for (const std::string& name : kInputs) {
          EXPECT_EQ(out.Read(name), made[side].Read(name)) << name;
        }
        RunResult t = RunAs(out, moxtax, {"t", "arc"});
        EXPECT_EQ(t.status, 0) << t.out;
      }
    }
  }
}

// Inputs large enough for the worker threads (SixPack's parallel parse, LZHUF's
// match trees, the run-length codecs' parallel blocks and counts): the Windows
// programs' pool gives the same archive bytes as the programs built here.
TEST(CrossPlatform, WorkerThreadsGiveTheSameArchives) {
  NEEDS_WINDOWS_MODE();
  std::string big = Text(1500000) + Binary(1500000) + std::string(200000, 'r');
  for (int run = 0; run < 8; ++run) {
    const int method = run / 2;
    std::vector<std::string> add = {"a", "-C" + std::to_string(method), "arc", "big.dat"};
    if (run % 2) add.insert(add.begin() + 1, "-S");
    SCOPED_TRACE("method " + std::to_string(method) + (run % 2 ? " solid" : " distributed"));
    Scratch made[2];
    for (int side = 0; side < 2; ++side) {
      made[side].Write("big.dat", big);
      RunOptions opts =
          OptionsIn(made[side], side == 0 ? NativeMoxtaBin() : MoxtaBin(), "moxta", add);
      opts.env = {{"MOXTA_THREADS", "4"}};
      ASSERT_EQ(RunProgram(opts).status, 0);
    }
    EXPECT_TRUE(made[1].Read("arc.mox") == made[0].Read("arc.mox"));
    Scratch out;
    out.Write("arc.mox", made[1].Read("arc.mox"));
    ASSERT_EQ(RunAs(out, NativeMoxtaxBin(), {"e", "arc"}).status, 0);
    EXPECT_TRUE(out.Read("big.dat") == big);
  }
}

// ---- The gateway through cmd.exe ----------------------------------------------

const std::string kStub = WinePath(std::string(MOXTA_SOURCE_DIR) + "/tests/win/gateway_stub.bat");

// A copy of moxta.exe with its moxta.ini in "bin", the runs in "work", the
// stub's log in "log".
struct Gateway {
  Scratch s;
  std::string work;

  Gateway() : work(s.Path("work")) {
    mkdir(s.Path("bin").c_str(), 0755);
    mkdir(work.c_str(), 0755);
    s.Write("bin/moxta.exe", gateway_test::ReadFile(MoxtaBin()));
  }
  // `text` with STUB for "<stub> " and LOG for the log's path.
  void Ini(std::string text) const {
    for (size_t at; (at = text.find("STUB")) != std::string::npos;) {
      text.replace(at, 4, kStub + " ");
    }
    for (size_t at; (at = text.find("LOG")) != std::string::npos;) {
      text.replace(at, 3, WinePath(s.Path("log")));
    }
    s.Write("bin/moxta.ini", text);
  }
  std::string Log() const { return s.Exists("log") ? s.Read("log") : ""; }
  RunResult Run(const std::vector<std::string>& args, const std::string& comspec = "") const {
    RunOptions opts = OptionsIn(s, s.Path("bin/moxta.exe"), "moxta", args);
    opts.cwd = work;
    if (!comspec.empty()) opts.env = {{"COMSPEC", comspec}};
    return RunProgram(opts);
  }
};

// A batch file named in the templates receives @A and @F, and its exit status
// decides the command's.
TEST(GatewayWindows, BatchFileGetsTheValuesAndGivesTheStatus) {
  NEEDS_WINDOWS_MODE();
  Gateway g;
  g.Ini("[archiver]\nnumber=2\ndefault=1\n"
        "[archiver1]\nname=ok\nextention=zip\n_verify=2\n_vaddr0=0\n_vdata0=0x50\n_vaddr1=1\n_vdata1=0x4B\n"
        "compress=STUB0 LOG c \"@A\" \"@F\"\nexpand=STUB0 LOG e \"@A\" \"@F\"\n"
        "view=STUB0 LOG v \"@A\"\ntest=STUB0 LOG t @A @F\n"
        "[archiver2]\nname=bad\ncompress=STUB3 LOG c \"@A\" \"@F\"\n");
  g.s.Write("work/arc.zip", "PK\3\4");
  const struct {
    std::vector<std::string> args;
    int status;
    std::string log;
  } cases[] = {
      {{"a", "new arc.zip", "one file.txt", "more"}, 0, "[c][new arc.zip][one file.txt]\r\n"},
      {{"e", "arc", "*.TXT"}, 0, "[e][arc.zip][*.TXT]\r\n"},  // found by the profile's name
      {{"v", "arc.zip"}, 0, "[v][arc.zip]\r\n"},
      {{"t", "arc.zip", "b.txt"}, 0, "[t][arc.zip][*.*]\r\n"},
      {{"a", "-Pbad", "arc.zip", "f"}, 3, "[c][arc.zip][f]\r\n"},
  };
  for (const auto& c : cases) {
    g.s.Write("log", "");
    RunResult r = g.Run(c.args);
    EXPECT_EQ(r.out, MoxtaBanner() + kSpawn +
                         (c.status ? "Error: executed archiver returned an error\n" : ""))
        << c.args[0];
    EXPECT_EQ(r.status, c.status ? 1 : 0) << c.args[0];
    EXPECT_EQ(g.Log(), c.log) << c.args[0];
  }
}

// COMSPEC names the interpreter; one that can't be started fails the command.
TEST(GatewayWindows, ComspecNamesTheInterpreter) {
  NEEDS_WINDOWS_MODE();
  Gateway g;
  g.Ini("[archiver]\nnumber=1\ndefault=1\n[archiver1]\ncompress=STUB0 LOG c \"@A\"\n");
  RunResult named = g.Run({"a", "arc.zip"}, "C:\\windows\\system32\\cmd.exe");
  EXPECT_EQ(named.out, MoxtaBanner() + kSpawn);
  EXPECT_EQ(named.status, 0);
  EXPECT_EQ(g.Log(), "[c][arc.zip]\r\n");
  RunResult missing = g.Run({"a", "arc.zip"}, "C:\\no\\such\\shell.exe");
  EXPECT_EQ(missing.out, MoxtaBanner() + kSpawn + "Error: executed archiver returned an error\n");
  EXPECT_EQ(missing.status, 1);
}

// cmd.exe ends a quoted word at a double quote and expands %NAME% inside one:
// such values are refused before anything runs.
TEST(GatewayWindows, ValuesThatLeaveCmdQuotesAreRefused) {
  NEEDS_WINDOWS_MODE();
  Gateway g;
  g.Ini("[archiver]\nnumber=1\ndefault=1\n[archiver1]\ncompress=STUB0 LOG c \"@A\" \"@F\"\n");
  for (const char* value : {"a\" & echo x & \"", "%COMSPEC%.zip", "it's"}) {
    RunResult r = g.Run({"a", value, "f"});
    EXPECT_EQ(r.out, MoxtaBanner() + "Error: " + value +
                         " cannot be passed to an external archiver\n");
    EXPECT_EQ(r.status, 1);
  }
  EXPECT_EQ(g.Log(), "");
}

}  // namespace
