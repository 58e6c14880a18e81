// SPDX-License-Identifier: MIT
#include "gateway/templates.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "gateway/config.h"
#include "tests/support/harness.h"

using namespace moxta;

namespace {

// Compared by exact equality with all that a run prints, so the spacing and the blank line at the
// end count. Escape errors are expected ahead of it and kArchiverError after it.
const char kSpawn[] =
    "---====== Vantrel (Un)Pack Shell (CN) =======------------ Spawning child\n\n";
// Follows kSpawn both when the command exits with a nonzero status and when the interpreter can't
// be started.
const char kArchiverError[] = "Error: executed archiver returned an error\n";

// Points the configuration at a scratch directory for the length of one test. The Scratch member
// is set up before the constructor body uses its path and is still there when the destructor body
// runs.
struct ConfigDir {
  Scratch s;
  ConfigDir() {
    // No file is made under this name: only its directory matters, since Ini puts moxta.ini there.
    SetConfigProgramPath((s.dir + "/moxta").c_str());
    // COMSPEC chooses the interpreter that runs the commands, so a value inherited from the
    // environment would change what these tests start.
    unsetenv("COMSPEC");
  }
  // Moves the configuration away from this test's directory, so a later test doesn't go on using
  // its moxta.ini.
  ~ConfigDir() { SetConfigProgramPath("/nonexistent-moxta-dir/moxta"); }
  void Ini(const std::string& text) const { s.Write("moxta.ini", text); }
  // A stand-in archiver: "stub STATUS ARGS..." writes ARGS one per line to "log"
  // beside it and exits with STATUS.
  std::string Stub() const {
    // The shift drops STATUS, so the log holds ARGS alone. Its place comes from $0, not from the
    // working directory, and each run overwrites what the last one wrote.
    s.Write("stub", "#!/bin/sh\nst=$1; shift\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/log\"\n"
                    "exit \"$st\"\n");
    // The templates name the script itself as the command, so it needs its execute bits.
    chmod(s.Path("stub").c_str(), 0755);
    return s.Path("stub");
  }
};

TEST(ExpandCommandTemplate, EveryEscape) {
  ConfigDir cfg;
  // path3 is left out to show a missing value. path0 and pathA are decoys: "@0" must stay unknown
  // though a key exists, and "@A" must give the archive name, not "letter".
  cfg.Ini("[archiver1]\npath1=\\TOOLS\npath9=/opt/x/\npath0=zero\npathA=letter\n"
          "path2=@A not again\npath4=4\npath5=5\npath6=6\npath7=7\npath8=8\n");
  // An escape is always "@" and the character after it, read from the left. "@0@ @-" is therefore
  // the three pairs "@0", "@ " and "@-": the space is taken as a code, and the line comes out
  // empty. "@@@" is one pair giving "@", then a lone "@" that adds nothing.
  const struct {
    std::string tmpl, line, printed;
  } cases[] = {
      {"x @a @F", "x ARC.ZIP *.TXT", ""},
      {"@1|@2|@3|@4|@5|@6|@7|@8|@9", "\\TOOLS|@A not again||4|5|6|7|8|/opt/x/", ""},
      {"@A@f@a", "ARC.ZIP*.TXTARC.ZIP", ""},
      {"@1\\LHA.EXE", "\\TOOLS\\LHA.EXE", ""},
      {"@9bin @3.", "/opt/x/bin .", ""},       // path3 is missing: nothing
      {"<@2>", "<@A not again>", ""},           // values are not expanded again
      {"mail@@host", "mail@host", ""},
      {"@@@@", "@@", ""},
      {"x@Zy", "xy", "Error: Unknown escape code @Z used\n"},
      {"x@zy", "xy", "Error: Unknown escape code @z used\n"},
      {"@0@ @-", "", "Error: Unknown escape code @0 used\n"
                     "Error: Unknown escape code @  used\n"
                     "Error: Unknown escape code @- used\n"},
      {"a @Q @F", "a  *.TXT", "Error: Unknown escape code @Q used\n"},
      {"tail @", "tail ", ""},                  // a lone "@" at the end ends the line
      {"@@@", "@", ""},
      {"@", "", ""},
      {"", "", ""},
      {"no escapes at all", "no escapes at all", ""},
  };
  for (const auto& c : cases) {
    // Captured anew for each row, so a row answers only for its own error lines.
    testing::internal::CaptureStdout();
    std::string line = ExpandCommandTemplate(c.tmpl, "ARC.ZIP", "*.TXT", "archiver1");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed) << c.tmpl;
    EXPECT_EQ(line, c.line) << c.tmpl;
  }
}

TEST(ExpandCommandTemplate, ValuesInsertedWholeAndVerbatim) {
  ConfigDir cfg;
  // The finished line is 5000 + 1 + 300 + 1 + 15 = 5317 characters, and the comparison fails if
  // any part of it is cut short.
  std::string tool(5000, 't');
  cfg.Ini("[archiver7]\npath5=" + tool + "\n");
  std::string archive(300, 'a');
  std::string files = "'$x' \"@F\" ; | &";
  // The section is written as [archiver7] but asked for in capitals, so the lookup must ignore
  // case. The "@F" inside the file argument has to come out as it went in.
  std::string line = ExpandCommandTemplate("@5 @A @F", archive, files, "ARCHIVER7");
  EXPECT_EQ(line, tool + " " + archive + " " + files);
}

// Values that could end a single-quoted word, or reach a terminal or the shell
// as control characters, can't be passed; everything else can.
TEST(PassableToArchiver, QuoteAndControlCharactersOnly) {
  // The limits are 0x1F and 0x7F, both refused, while 0x80 and 0xFF pass. The bytes must be
  // compared as unsigned: as a signed char 0xFF is -1 and would count as a control character. "$",
  // ";" and double quotes pass because a shell takes them literally between single quotes.
  const struct {
    std::string value;
    bool passable;
  } cases[] = {
      {"o';touch PWNED;'.zip", false},
      {"'", false},
      {std::string("a\x01b"), false},
      {"tab\there", false},
      {"line\nfeed", false},
      {"car\rriage", false},
      {"esc\x1b]0;title\x07", false},
      {"unit\x1f", false},
      {"del\x7f", false},
      {"", true},
      {"plain.zip", true},
      {"my file.txt", true},
      {"x$(touch PWNED).txt", true},
      {"a;touch PWNED;.txt", true},
      {"--name \"quoted\" \\ * ? [a] ~ & | < > `x` !", true},
      {"caf\xc3\xa9 \xff\x80", true},  // bytes above 0x7F are text
  };
  for (const auto& c : cases) EXPECT_EQ(PassableToArchiver(c.value), c.passable) << c.value;
}

// The order that counts is that of the escapes in the template, not that of the parameters. In "x
// @@A @@F" each "@@" is used up as a pair, so the letters after it are plain text and neither
// value is looked at.
TEST(ExpandCommandTemplate, NotesTheFirstValueThatCannotBePassed) {
  const struct {
    std::string tmpl, archive, files, refused;
  } cases[] = {
      {"x '@A' '@F'", "it's.zip", "*.*", "it's.zip"},
      {"x '@F' '@A'", "it's.zip", "a\nb", "a\nb"},      // the first in the line
      {"x '@A'", "arc.zip", "it's", ""},                // @F not inserted: no refusal
      {"x @@A @@F", "it's", "it's", ""},                // no escape inserts them
      {"x '@a' '@f'", "arc.zip", "*.txt", ""},
  };
  for (const auto& c : cases) {
    // Starts empty for every row, so an empty string afterwards means that nothing was refused.
    std::string refused;
    ExpandCommandTemplate(c.tmpl, c.archive, c.files, "archiver1", &refused);
    EXPECT_EQ(refused, c.refused) << c.tmpl;
  }
}

TEST(ExternalCompress, RunsTheSelectedProfileAsPassed) {
  ConfigDir cfg;
  std::string stub = cfg.Stub();
  // The first word each profile passes, "add" or "third", shows in the log which template ran.
  // Profile 2 makes the stub exit with 4, to stand for an archiver that fails.
  cfg.Ini("[archiver]\nnumber=1\n[archiver1]\ncompress=" + stub + " 0 add @A @F\n"
          "[archiver3]\ncompress=" + stub + " 0 third @A\n"
          "[archiver2]\ncompress=" + stub + " 4 fail\n");
  ArchiverTable t;
  testing::internal::CaptureStdout();
  EXPECT_EQ(ExternalCompress(t, "arc", "*.*"), GatewayResult::kDeclined);  // nothing selected
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(cfg.s.Exists("log"));

  t.number = 1;
  t.selected = 1;
  testing::internal::CaptureStdout();
  EXPECT_EQ(ExternalCompress(t, "new", "a.txt"), GatewayResult::kDone);  // no search, no extension
  EXPECT_EQ(testing::internal::GetCapturedStdout(), kSpawn);
  EXPECT_EQ(cfg.s.Read("log"), "add\nnew\na.txt\n");

  t.selected = 3;  // used as it is, beyond number
  testing::internal::CaptureStdout();
  EXPECT_EQ(ExternalCompress(t, "x.zip", "f"), GatewayResult::kDone);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), kSpawn);
  EXPECT_EQ(cfg.s.Read("log"), "third\nx.zip\n");

  // The banner is out before the status is known, so a failing run prints both texts, in this
  // order.
  t.selected = 2;
  testing::internal::CaptureStdout();
  EXPECT_EQ(ExternalCompress(t, "x", "f"), GatewayResult::kFailed);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(kSpawn) + kArchiverError);

  t.selected = 5;  // no template: an empty command line still runs and succeeds
  testing::internal::CaptureStdout();
  EXPECT_EQ(ExternalCompress(t, "x", "f"), GatewayResult::kDone);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), kSpawn);
}

TEST(ExternalCompress, EscapeErrorsComeBeforeTheBanner) {
  ConfigDir cfg;
  std::string stub = cfg.Stub();
  // "@Y" is reported and dropped, and expansion goes on with "@A", so the stub still gets "arc".
  // An unknown escape alone doesn't make the command fail.
  cfg.Ini("[archiver1]\ncompress=" + stub + " 0 @Y@A\n");
  ArchiverTable t;
  t.selected = 1;
  testing::internal::CaptureStdout();
  EXPECT_EQ(ExternalCompress(t, "arc", "f"), GatewayResult::kDone);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            std::string("Error: Unknown escape code @Y used\n") + kSpawn);
  EXPECT_EQ(cfg.s.Read("log"), "arc\n");
}

// A value that could break out of the template's quotes is refused before the
// banner and nothing runs; escape errors still come first.
TEST(ExternalEntries, RefuseWhatCannotBePassed) {
  ConfigDir cfg;
  std::string stub = cfg.Stub();
  // Only the compress template has "@Q", so only the "a" rows print an escape error. The view
  // template has no "@F", which lets its row pass a file argument with a quote in it.
  cfg.Ini("[archiver]\nnumber=1\n[archiver1]\nextention=zip\n"
          "compress=" + stub + " 0 @Q'@A' '@F'\nexpand=" + stub + " 0 '@A' '@F'\n"
          "view=" + stub + " 0 '@A'\ntest=" + stub + " 0 '@A' '@F'\n");
  // The archives sit apart from the configuration directory, which holds the stub and its log.
  Scratch dir;
  dir.Write("arc.zip", "PK");
  dir.Write("it's.zip", "PK");
  ArchiverTable t;
  t.number = 1;
  t.selected = 1;
  const std::string quoted = dir.Path("it's.zip");
  const struct {
    char command;  // a, e, v or t
    std::string archive, files;
    GatewayResult result;
    std::string printed;
    std::string log;  // empty: nothing ran
  } cases[] = {
      {'a', "o';touch PWNED;'.zip", "f", GatewayResult::kFailed,
       "Error: Unknown escape code @Q used\n"
       "Error: o';touch PWNED;'.zip cannot be passed to an external archiver\n", ""},
      {'a', "new.zip", "a\x1b[2Kb", GatewayResult::kFailed,
       "Error: Unknown escape code @Q used\n"
       "Error: a\x1b[2Kb cannot be passed to an external archiver\n", ""},
      {'e', dir.Path("arc.zip"), "it's", GatewayResult::kFailed,
       "Error: it's cannot be passed to an external archiver\n", ""},
      {'e', dir.Path("it's"), "*.*", GatewayResult::kFailed,  // the name found is refused
       "Error: " + quoted + " cannot be passed to an external archiver\n", ""},
      {'t', quoted, "", GatewayResult::kFailed, "Error: " + quoted + " cannot be passed to an external archiver\n",
       ""},
      {'v', dir.Path("arc.zip"), "it's", GatewayResult::kDone, kSpawn, dir.Path("arc.zip") + "\n"},  // no @F
      {'a', "new.zip", "my file.txt", GatewayResult::kDone,
       std::string("Error: Unknown escape code @Q used\n") + kSpawn, "new.zip\nmy file.txt\n"},
  };
  for (const auto& c : cases) {
    // Without this a log left by an earlier row would look like a run of this one. On the first
    // row there is nothing to remove, and the failure doesn't matter.
    unlink(cfg.s.Path("log").c_str());
    testing::internal::CaptureStdout();
    GatewayResult r = c.command == 'a'   ? ExternalCompress(t, c.archive, c.files)
                      : c.command == 'e' ? ExternalExpand(t, c.archive, c.files)
                      : c.command == 'v' ? ExternalView(t, c.archive, c.files)
                                         : ExternalTest(t, c.archive);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed) << c.archive << " " << c.files;
    EXPECT_EQ(r, c.result) << c.archive << " " << c.files;
    // A missing log is compared as an empty string, which is how the rows say that nothing ran.
    EXPECT_EQ(cfg.s.Exists("log") ? cfg.s.Read("log") : "", c.log) << c.archive;
  }
}

TEST(ExternalCompress, InterpreterThatCannotStartFails) {
  ConfigDir cfg;
  // The command "true" would succeed under a working shell, so the failure can only come from the
  // interpreter.
  cfg.Ini("[archiver1]\ncompress=true\n");
  ArchiverTable t;
  t.selected = 1;
  // Has to come after ConfigDir is made, because its constructor clears COMSPEC.
  setenv("COMSPEC", (cfg.s.dir + "/no-such-shell").c_str(), 1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(ExternalCompress(t, "arc", "f"), GatewayResult::kFailed);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(kSpawn) + kArchiverError);
  // The destructor of ConfigDir doesn't clear this, and a value left set would reach code that
  // runs later in the process.
  unsetenv("COMSPEC");
}

TEST(ExternalReaders, DetectedProfileRunsWithTheNameFound) {
  ConfigDir cfg;
  std::string stub = cfg.Stub();
  // Profile 1 wants bytes 0 and 1 to be 0x50 and 0x4B, which is "PK". Profile 2 wants 0x2D, a "-",
  // at offset 2, as in "xx-lh5-". One extension is given with its dot and the other without, and
  // both must work.
  cfg.Ini("[archiver]\nnumber=2\n"
          "[archiver1]\nextention=zip\n_verify=2\n_vaddr0=0\n_vdata0=0x50\n_vaddr1=1\n"
          "_vdata1=0x4B\nexpand=" + stub + " 0 x @A '@F'\nview=" + stub + " 0 v @A '@F'\n"
          "test=" + stub + " 0 t @A '@F'\n"
          "[archiver2]\nextention=.lzh\n_verify=1\n_vaddr0=2\n_vdata0=0x2D\n"
          "expand=" + stub + " 7 fails\n");
  Scratch dir;
  dir.Write("data.zip", "PK\3\4");
  dir.Write("other.mox", "PK");  // a ".mox" name that a profile claims goes to it
  dir.Write("plain.lzh", "xx-lh5-");
  // Fits neither profile: byte 0 is "M", not 0x50, and byte 2 is "X", not 0x2D. The file exists
  // but nobody claims it, so the result is kDeclined, where a name that finds no file gives
  // kFailed.
  dir.Write("mine.mox", "MOXTA");
  ArchiverTable t;
  t.number = 2;
  const struct {
    int which;  // 0 expand, 1 view, 2 test
    std::string given;
    GatewayResult result;
    std::string printed;
    std::string log;  // empty: the stub did not run
  } cases[] = {
      {0, "data", GatewayResult::kDone, kSpawn, "x\n" + dir.Path("data.zip") + "\n*.TXT\n"},
      {1, "data.arj", GatewayResult::kDone, kSpawn, "v\n" + dir.Path("data.zip") + "\n*.TXT\n"},
      {2, "data.zip", GatewayResult::kDone, kSpawn, "t\n" + dir.Path("data.zip") + "\n*.*\n"},
      {1, "other", GatewayResult::kDone, kSpawn, "v\n" + dir.Path("other.mox") + "\n*.TXT\n"},
      {0, "plain", GatewayResult::kFailed, std::string(kSpawn) + kArchiverError, "fails\n"},
      {0, "mine", GatewayResult::kDeclined, "", ""},
      {2, "mine.mox", GatewayResult::kDeclined, "", ""},
      {1, "absent", GatewayResult::kFailed, "", ""},  // no candidate: no message
  };
  for (const auto& c : cases) {
    unlink(cfg.s.Path("log").c_str());
    testing::internal::CaptureStdout();
    std::string path = dir.Path(c.given);
    // ExternalTest takes no file argument; its rows expect "*.*" where the template has "@F".
    GatewayResult r = c.which == 0   ? ExternalExpand(t, path, "*.TXT")
                      : c.which == 1 ? ExternalView(t, path, "*.TXT")
                                     : ExternalTest(t, path);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed) << c.given;
    EXPECT_EQ(r, c.result) << c.given;
    EXPECT_EQ(cfg.s.Exists("log") ? cfg.s.Read("log") : "", c.log) << c.given;
  }
}

// The statuses seen here are 0 for a file that no profile claims, 1 for a command line that is
// ready, and 2 when no file is found.
TEST(PrepareExternalCommand, StatusesAndCommandLine) {
  ConfigDir cfg;
  Scratch dir;
  dir.Write("arc.zip", "PK");
  ArchiverTable t;
  // A marker that shows whether the call wrote to the string: statuses 0 and 2 must leave it as it
  // was.
  std::string command = "untouched";
  // Without configuration an existing file is declined and a missing one fails.
  EXPECT_EQ(PrepareExternalCommand(t, dir.Path("arc.zip"), "*.*", &command, "view"), 0);
  EXPECT_EQ(PrepareExternalCommand(t, dir.Path("arc"), "*.*", &command, "view"), 2);
  EXPECT_EQ(command, "untouched");

  // Written after the calls above have already run without it, so the configuration must be looked
  // up again by the next call, not remembered from the first.
  cfg.Ini("[archiver]\nnumber=1\n[archiver1]\nextention=zip\npath1=/bin/\n"
          "view=@1list @A @F\n");
  t.number = 1;
  EXPECT_EQ(PrepareExternalCommand(t, dir.Path("arc"), "a*", &command, "view"), 1);
  // "@1" gives "/bin/" and the text "list" follows directly, making "/bin/list". "@A" is the name
  // that was found, with ".zip" added, not the "arc" that was passed in.
  EXPECT_EQ(command, "/bin/list " + dir.Path("arc.zip") + " a*");
  // The profile has no "expand" key. That still counts as ready, and the empty template replaces
  // the command left by the call before.
  EXPECT_EQ(PrepareExternalCommand(t, dir.Path("arc"), "a*", &command, "expand"), 1);
  EXPECT_EQ(command, "");
  mkdir(dir.Path("sub.zip").c_str(), 0700);  // found by nothing: a directory is no file
  EXPECT_EQ(PrepareExternalCommand(t, dir.Path("sub"), "a*", &command, "view"), 2);
}

}  // namespace
