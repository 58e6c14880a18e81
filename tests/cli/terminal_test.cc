// SPDX-License-Identifier: MIT
// Names and comments from an archive reach a terminal only as text: control
// characters are shown as "?". Into a pipe or a file the bytes are unchanged.
#include <gtest/gtest.h>

#include <string>

#include "tests/cli/archive_util.h"
#include "tests/cli/programs.h"

namespace {

using namespace archive_test;

// A name that would set the window title and one that erases its own line.
const std::string kTitle = "a\x1b]0;owned\x07.txt";
const std::string kErase = "b\r\x1b[2K.txt";
const std::string kComment = "line one\r\nline\x1b[1Atwo\r\n\rend\x7f\r";

std::string Sanitised(std::string text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    bool crlf = c == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
    out += (c < 0x20 || c == 0x7f) && c != '\t' && c != '\n' && !crlf ? '?' : text[i];
  }
  return out;
}

RunResult RunOn(const Scratch& s, const std::string& bin, const std::vector<std::string>& args,
              bool terminal) {
  RunOptions o = OptionsIn(s, bin, "moxta", args);
  o.stdout_terminal = terminal;
  o.timeout_seconds = 60;
  return RunProgram(o);
}

TEST(TerminalOutput, ArchiveBytesAreShownAsText) {
  SKIP_IN_WINDOWS_MODE(kNoPty);
  Scratch s;
  s.Write("arc.mox", Distributed(StoredMember(kTitle, "t") + StoredMember(kErase, "e"), kComment));
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string head, tail;  // around the comment, after the banner
  } cases[] = {
      {"extraction lines", {"e", "arc", "*"}, "Scanning arc.mox (distributed) : \n",
       "  Extracting " + kTitle + " ...done\n" + "  Extracting " + kErase + " ...done\n"},
      {"listing rows", {"v", "arc"}, "Listing arc.mox : \n",
       kListHead + ListRow(kTitle, 1, -1, Checksum("t"), Checksum("t")) +
           ListRow(kErase, 1, -1, Checksum("e"), Checksum("e"))},
      {"test rows", {"t", "arc"}, "Testing arc.mox : \n" + std::string(kSummaryPass),
       kTestHead + TestRow(kTitle) + TestRow(kErase)},
  };
  for (const Case& c : cases) {
    for (const std::string& bin : {MoxtaBin(), MoxtaxBin()}) {
      const std::string banner = bin == MoxtaBin() ? MoxtaBanner() : MoxtaxBanner();
      RunResult piped = RunOn(s, bin, c.args, false);
      EXPECT_EQ(piped.out, banner + c.head + kComment + c.tail) << c.what;
      RunResult shown = RunOn(s, bin, c.args, true);
      // The comment is judged by itself: its last carriage return has no line
      // feed of its own after it.
      EXPECT_EQ(shown.out, banner + c.head + Sanitised(kComment) + Sanitised(c.tail)) << c.what;
      EXPECT_EQ(shown.status, 0) << c.what;
    }
  }
  // The files themselves keep their names.
  EXPECT_EQ(s.Read(kTitle), "t");
  EXPECT_EQ(s.Read(kErase), "e");
}

// File names from a hostile directory, as typed or globbed into an add.
TEST(TerminalOutput, FileNamesInAnAddAreShownAsText) {
  SKIP_IN_WINDOWS_MODE(kNoPty);
  Scratch s;
  s.Write(kTitle, "t");
  RunResult shown = RunOn(s, MoxtaBin(), {"a", "-C2", "arc", kTitle}, true);
  EXPECT_EQ(shown.out, MoxtaBanner() + "Creating arc.mox (distributed) : \n" + "  Adding " +
                           Sanitised(kTitle) + " ... done using KezRLE, by Brisco / Quanter\n");
  EXPECT_EQ(shown.status, 0);
}

// What a terminal shows of `bytes` on one line: "\b" moves back one column.
std::string Screen(const std::string& bytes) {
  std::string line;
  size_t col = 0;
  for (char c : bytes) {
    if (c == '\b') {
      if (col > 0) --col;
    } else {
      if (col == line.size()) line += c; else line[col] = c;
      ++col;
    }
  }
  return line;
}

// A long step shows a progress line on a terminal's standard error: the file,
// the bytes done of the total, the percentage and the rate, erased when the
// step ends. Standard output keeps exactly its lines; nothing is drawn when
// standard error is not a terminal (every other test checks an empty one).
TEST(TerminalOutput, ProgressOnStandardErrorIsErasedAfterwards) {
  SKIP_IN_WINDOWS_MODE(kNoPty);
  Scratch s;
  s.Write("big.txt", Text(24 << 20));
  RunOptions o = OptionsIn(s, MoxtaBin(), "moxta", {"a", "arc", "big.txt"});
  o.stderr_terminal = true;
  o.timeout_seconds = 300;
  // On one thread the step lasts long enough for the indicator to be drawn.
  o.env.push_back({"MOXTA_THREADS", "1"});
  RunResult r = RunProgram(o);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, MoxtaBanner() + "Creating arc.mox (distributed) : \n"
                                   "  Adding big.txt ... done using SixPack, by Orvel, mods. Brisco\n");
  EXPECT_NE(r.err.find(" [big.txt "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("/25.2 MB "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("% "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(" MB/s]"), std::string::npos) << r.err;
  const std::string screen = Screen(r.err);
  EXPECT_EQ(screen.find_first_not_of(' '), std::string::npos) << screen;
}

}  // namespace
