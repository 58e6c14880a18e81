// SPDX-License-Identifier: MIT
// The command line of both editions: errors, usage text and exit statuses.
#include <gtest/gtest.h>

#include "tests/cli/programs.h"

namespace {

// Both editions are run with good and bad argument lists, and what they print shows how the parser
// read them. Rejected lines must give the banner, at most one error line and the usage text, with
// status 1 and an empty directory. Accepted ones are recognised by the missing usage text, by the
// codec named when a file is added, or by the full output of a run. Every case gets a fresh
// scratch directory, so no archive carries over to the next.
struct UsageCase {
  std::vector<std::string> args;
  std::string error_line;  // printed between the banner and the usage text
};

// The order of the checks shows in the cases: a lone "q" is an unknown command, not a missing
// parameter, and "-a" in first place is read as a command. Options do not count as parameters, so
// "a -s -d" still lacks an archive. Methods 4 and -2 lie just outside the accepted range of -1 to
// 3.
TEST(MoxtaCommandLine, ErrorsPrintOneLineAndTheUsage) {
  const UsageCase cases[] = {
      {{}, ""},
      {{"q"}, "Error: Unknown command specified\n"},
      {{"q", "arc"}, "Error: Unknown command specified\n"},
      {{"C", "arc"}, "Error: Unknown command specified\n"},
      {{"-a", "arc"}, "Error: Unknown command specified\n"},
      {{""}, "Error: Unknown command specified\n"},
      {{"a"}, "Error: Not enough parameters\n"},
      {{"extract"}, "Error: Not enough parameters\n"},
      {{"a", "-s", "-d"}, "Error: Not enough parameters\n"},
      {{"a", "-C4", "arc"}, "Error: Unknown compression method\n"},
      {{"a", "-C-2", "arc"}, "Error: Unknown compression method\n"},
      {{"a", "-A", "arc"}, "Error: Unknown option -A used\n"},
      {{"a", "-", "arc"}, "Error: Unknown option - used\n"},
      {{"a", "-xyz", "arc"}, "Error: Unknown option -xyz used\n"},
      {{"a", "-C1", "-Q", "arc"}, "Error: Unknown option -Q used\n"},
  };
  for (const UsageCase& c : cases) {
    Scratch s;
    RunResult r = RunIn(s, MoxtaBin(), "moxta", c.args);
    // With no arguments error_line is empty, so the usage must follow the banner directly.
    EXPECT_EQ(r.out, MoxtaBanner() + c.error_line + MoxtaUsage("moxta")) << c.error_line;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
    // Even a line that names an archive must be refused before anything is created.
    EXPECT_TRUE(s.Files().empty());
  }
}

// The third argument of RunIn is the argument zero handed to the program, separate from the path
// that is started; the usage must repeat it unchanged, without tidying the path or the case.
TEST(MoxtaCommandLine, UsageShowsArgumentZeroAsTyped) {
  Scratch s;
  RunResult r = RunIn(s, MoxtaBin(), "./bin/../MOXTA", {});
  EXPECT_EQ(r.out, MoxtaBanner() + MoxtaUsage("./bin/../MOXTA"));
}

TEST(MoxtaCommandLine, AcceptedMethodsAndOptions) {
  // -C without digits, -C-1, -C65536, -C65535, -C2x, -D, -Dxyz, -S, -P are all
  // accepted: the run gets past the parser (no usage text).
  const std::vector<std::vector<std::string>> accepted = {
      {"s", "-C", "arc"},     {"s", "-C-1", "arc"}, {"s", "-C65536", "arc"},
      {"s", "-C65535", "arc"}, {"s", "-C2x", "arc"}, {"s", "-C 3", "arc"},
      {"s", "-d", "-Dxyz", "-Solid", "arc"},       {"s", "-P", "arc"},
  };
  // The directory holds no archive and the status is not checked, so a command may still fail
  // later on; what counts is that the parser let it through.
  for (const auto& args : accepted) {
    Scratch s;
    RunResult r = RunIn(s, MoxtaBin(), "moxta", args);
    EXPECT_EQ(r.out.find("process option:"), std::string::npos) << args[1];
  }
}

// Only the low 16 bits of -C count; digits stop at the first other character.
TEST(MoxtaCommandLine, MethodNumberRules) {
  // Worked values: 65536 is 0x10000, whose low 16 bits are 0, so SixPack is chosen; 65537 leaves
  // 1, LZHuf; 65535 is 0xffff, which reads as -1 in a signed 16-bit number. A bare -C also means
  // 0, "2x" stops at 2, and the blank in "-c 3" is skipped.
  const struct {
    const char* option;
    const char* method_name;
  } cases[] = {
      {"-C", "SixPack, by Orvel, mods. Brisco"},
      {"-C65536", "SixPack, by Orvel, mods. Brisco"},
      {"-C65535", "No compression (Solid)"},
      {"-C-1", "No compression (Solid)"},
      {"-C2x", "KezRLE, by Brisco / Quanter"},
      {"-c 3", "KezRLE-2, by Brisco / Quanter"},
      {"-C65537", "LZHuf, by Tamblin, mods. by Brisco"},
  };
  for (const auto& c : cases) {
    Scratch s;
    s.Write("f", "data");
    RunResult r = RunIn(s, MoxtaBin(), "moxta", {"a", c.option, "arc", "f"});
    EXPECT_NE(r.out.find(std::string(" done using ") + c.method_name + "\n"), std::string::npos)
        << c.option << "\n" << r.out;
  }
}

TEST(MoxtaCommandLine, OptionsAfterTheArchiveAreFiles) {
  // In "a -s arc f1 -c1", -s is an option and -c1 a file argument.
  Scratch s;
  // Just f1 is created, so -c1, taken as a file name, has to fail on opening. Had it been read as
  // an option, the last line would name LZHuf instead of SixPack. The failed file does not stop
  // the run: the archive is still solidated with f1, and the status reports the loss.
  s.Write("f1", "data");
  RunResult r = RunIn(s, MoxtaBin(), "moxta", {"a", "-s", "arc", "f1", "-c1"});
  EXPECT_EQ(r.out, MoxtaBanner() +
                       "Creating arc.mox (solid) : \n"
                       "  Adding f1 ... done\n"
                       "  Adding -c1 ...Error: -c1 cannot be opened for read\n"
                       "Fatal Error: File cannot be opened while calculating the CRC\n"
                       "The current archive will be corrupt, and so, please set the option\n"
                       "to ignore the CRC when extracting files from this archive\n"
                       "Error: Cannot open file for read\n"
                       " done\n"
                       "  Solidating arc.mox\r"
                       "  Solidated  arc.mox using SixPack, by Orvel, mods. Brisco \n");
  EXPECT_EQ(r.status, 1);  // -c1 was not added
}

// Commands that write (a, m, z, s) are unknown to this edition, and so are the options -S, -C and
// -P that moxta accepts. -d is still recognised: "e -d" complains about the missing archive, not
// about the option.
TEST(MoxtaxCommandLine, ErrorsPrintOneLineAndTheShortUsage) {
  const UsageCase cases[] = {
      {{}, ""},
      {{"a", "arc"}, "Error: Unknown command specified\n"},
      {{"m", "arc"}, "Error: Unknown command specified\n"},
      {{"z", "arc"}, "Error: Unknown command specified\n"},
      {{"s", "arc"}, "Error: Unknown command specified\n"},
      {{"e"}, "Error: Not enough parameters\n"},
      {{"e", "-S", "arc"}, "Error: Unknown option -S used\n"},
      {{"v", "-C1", "arc"}, "Error: Unknown option -C1 used\n"},
      {{"t", "-Pzip", "arc"}, "Error: Unknown option -Pzip used\n"},
      {{"e", "-d"}, "Error: Not enough parameters\n"},
  };
  for (const UsageCase& c : cases) {
    Scratch s;
    RunResult r = RunIn(s, MoxtaxBin(), "moxtax", c.args);
    EXPECT_EQ(r.out, MoxtaxBanner() + c.error_line + MoxtaxUsage("moxtax")) << c.error_line;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(s.Files().empty());
  }
}

}  // namespace
