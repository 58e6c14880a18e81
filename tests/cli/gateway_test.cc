// SPDX-License-Identifier: MIT
// The external archiver gateway seen from the command line: moxta.ini beside the
// program, profile selection, archive search, signature detection, templates and
// the archivers they run.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "tests/cli/gateway_util.h"
#include "tests/cli/programs.h"

namespace {

using namespace gateway_test;

// Expected once for a run in which a -P names no usable profile. The failed lookup doesn't stop
// the command: the tests below still expect the spawn line after it.
const char kUnknownArchiver[] =
    "Error: Cannot find the archiver type specified on the command-line\n"
    "Warning: Using the default archiver to process\n";

// The header of an empty distributed MOXTA archive.
const std::string kMoxtaHeader = std::string("MOXTA\0\0\0\3\0\0\0\0\0\0\0\xff\xff\xff\xff", 20) +
                                 std::string(16, '\0');

// Labels a failed check with the command line of its case; a blank also follows the last argument.
std::string Joined(const std::vector<std::string>& args) {
  std::string out;
  for (const std::string& a : args) out += a + " ";
  return out;
}

// Each template passes its own word, c1 to c4, so the log tells which profile ran. The default is
// 2, not 1, so that using the default can't be mistaken for taking the first profile. The fourth
// section lies past number=3 and must stay unreachable by name.
const char kThreeProfiles[] =
    "[archiver]\nnumber=3\ndefault=2\n"
    "[archiver1]\nname=LHA\ncompress=STUB 0 c1 @A @F\n"
    "[archiver2]\nname=zip\ncompress=STUB 0 c2 @A @F\n"
    "[archiver3]\nname=Arj\ncompress=STUB 0 c3 @A @F\n"
    "[archiver4]\nname=beyond\ncompress=STUB 0 c4 @A @F\n";

// Names match whatever their case: "-PaRJ" picks "Arj". A failed lookup keeps an earlier choice,
// so "-Plha -Pnone" prints the unknown-type lines and still runs c1, while "-Pnone" alone runs the
// default c2. In the first case only f.txt reaches @F; with no file argument @F becomes "*.*".
TEST(GatewaySelection, DefaultAndOptionChooseTheCompressingProfile) {
  SKIP_IN_WINDOWS_MODE(kShellOnly);
  const struct {
    std::vector<std::string> args;
    std::string lines;  // printed by the -P lookups
    std::string log;
  } cases[] = {
      {{"a", "arc", "f.txt", "g.txt"}, "", "[c2][arc][f.txt]\n"},
      {{"m", "arc.zip"}, "", "[c2][arc.zip][*.*]\n"},
      {{"a", "-Plha", "arc"}, "", "[c1][arc][*.*]\n"},
      {{"a", "-PaRJ", "-S", "x"}, "", "[c3][x][*.*]\n"},
      {{"a", "-Pnone", "arc"}, kUnknownArchiver, "[c2][arc][*.*]\n"},
      {{"a", "-Pbeyond", "arc"}, kUnknownArchiver, "[c2][arc][*.*]\n"},  // past number
      {{"a", "-Plha", "-Pnone", "arc"}, kUnknownArchiver, "[c1][arc][*.*]\n"},
      {{"a", "-P", "-PZIP", "arc"}, kUnknownArchiver, "[c2][arc][*.*]\n"},
  };
  for (const auto& c : cases) {
    // A new tree for each case starts with no log and an empty working directory. The templates
    // leave @F unquoted, so the shell would expand "*.*" if a name there matched; with none it
    // passes the pattern on as it stands.
    Gateway g;
    g.Ini(kThreeProfiles);
    RunResult r = g.Run(c.args);
    EXPECT_EQ(r.out, MoxtaBanner() + c.lines + kSpawn) << Joined(c.args);
    EXPECT_EQ(r.status, 0) << Joined(c.args);
    EXPECT_EQ(g.Log(), c.log) << Joined(c.args);
  }
}

TEST(GatewaySelection, DefaultTakesAnAddToAnExistingMoxtaArchive) {
  SKIP_IN_WINDOWS_MODE(kShellOnly);
  Gateway g;
  g.File("f.txt", "text\n");
  // The archive carries MOXTA's own header, yet the expected log shows profile 2 receiving the
  // add: with a default set, the archive's content doesn't take the command away from the
  // archiver.
  g.File("own.mox", kMoxtaHeader);
  g.Ini(kThreeProfiles);
  RunResult r = g.Run({"a", "own.mox", "f.txt"});
  EXPECT_EQ(r.out, MoxtaBanner() + kSpawn);
  EXPECT_EQ(g.Log(), "[c2][own.mox][f.txt]\n");
}

TEST(GatewayTemplates, EveryEscape) {
  SKIP_IN_WINDOWS_MODE(kShellOnly);
  Gateway g;
  // Traced through the template: "@9x" gives "/nine/x", the quotes keep "two words" one argument,
  // "@@" gives "@", and "x@Zy" loses the unknown escape and becomes "xy". path0 is set to show
  // that @0 is no path escape even then. A lone "@" at the end inserts nothing, leaving "tail".
  g.Ini("[archiver]\nnumber=1\ndefault=1\n[archiver1]\nname=t\n"
        "path1=one\npath2=two words\npath9=/nine/\npath0=zero\n"
        "compress=STUB 0 @1 '@2' @9x @3 @A @a @F @f mail@@host @@ x@Zy @0 @? z@q tail@\n");
  RunResult r = g.Run({"a", "Arc.Zip", "*.TXT", "more.txt"});
  // Unknown escapes are reported in template order, before the spawn line, and don't stop the
  // archiver: the status is still 0.
  EXPECT_EQ(r.out, MoxtaBanner() +
                       "Error: Unknown escape code @Z used\n"
                       "Error: Unknown escape code @0 used\n"
                       "Error: Unknown escape code @? used\n"
                       "Error: Unknown escape code @q used\n" +
                       kSpawn);
  EXPECT_EQ(r.status, 0);
  // @3 is missing and inserts nothing; the shell drops the empty words.
  EXPECT_EQ(g.Log(),
            "[one][two words][/nine/x][Arc.Zip][Arc.Zip][*.TXT][*.TXT][mail@host][@][xy][z]"
            "[tail]\n");
}

TEST(GatewayTemplates, FileTextIsTheFirstArgumentAndAlwaysStarDotStarForTest) {
  SKIP_IN_WINDOWS_MODE(kShellOnly);
  Gateway g;
  // The quotes round @F matter here, because arc.zip is in the working directory: unquoted, the
  // shell would turn "*.*" into "arc.zip" and split "x y" into two arguments.
  g.Ini("[archiver]\nnumber=1\n[archiver1]\n"
        "expand=STUB 0 e @A '@F'\nview=STUB 0 v @A '@F'\ntest=STUB 0 t @A '@F'\n");
  g.File("arc.zip", "PK\3\4");
  const struct {
    std::vector<std::string> args;
    std::string log;
  } cases[] = {
      {{"e", "arc.zip"}, "[e][arc.zip][*.*]\n"},
      {{"e", "arc.zip", "b*.txt", "c.txt"}, "[e][arc.zip][b*.txt]\n"},
      {{"v", "-s", "arc.zip", "x y"}, "[v][arc.zip][x y]\n"},
      {{"v", "arc.zip"}, "[v][arc.zip][*.*]\n"},
      {{"t", "arc.zip", "b.txt"}, "[t][arc.zip][*.*]\n"},
  };
  for (const auto& c : cases) {
    // All cases share one tree and the stub appends to its log, so the log has to be emptied
    // before each run.
    g.ClearLog();
    RunResult r = g.Run(c.args);
    EXPECT_EQ(r.out, MoxtaBanner() + kSpawn) << Joined(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(g.Log(), c.log) << Joined(c.args);
  }
}

TEST(GatewaySearch, NameMoxThenEachProfileExtension) {
  SKIP_IN_WINDOWS_MODE(kShellOnly);
  // Every profile claims every file (no "_verify"), so the log shows the name found.
  const char ini[] =
      "[archiver]\nnumber=3\n"
      "[archiver1]\nextention=zip\nexpand=STUB 0 @A\nview=STUB 0 @A\ntest=STUB 0 @A\n"
      "[archiver2]\nextention=.TGZ\n"
      "[archiver3]\n";
  // The given name is tried first, then with ".mox", then with each profile's extension in profile
  // order, so "data" finds data.zip before data.TGZ. An extension already given is replaced:
  // "data.arj" leads to data.mox. "longfilename" is cut to eight characters and leads to
  // longfile.zip. An extension may be configured with or without its dot.
  const struct {
    std::vector<std::string> files;
    std::string given;
    std::string found;  // empty: nothing found
  } cases[] = {
      {{"data", "data.mox", "data.zip"}, "data", "data"},
      {{"data.mox", "data.zip"}, "data", "data.mox"},
      {{"data.mox"}, "data.arj", "data.mox"},
      {{"data.zip", "data.TGZ"}, "data", "data.zip"},
      {{"data.TGZ"}, "data.zip", "data.TGZ"},
      {{"longfile.zip"}, "longfilename", "longfile.zip"},
      {{"data.tgz"}, "data", ""},  // names are case-sensitive here
      {{}, "data", ""},
  };
  for (const auto& c : cases) {
    // A new tree for each case, since a file left from an earlier case could be found first and
    // change the result.
    Gateway g;
    g.Ini(ini);
    for (const std::string& f : c.files) g.File(f, "PK");
    for (const char* command : {"e", "v", "t"}) {
      g.ClearLog();
      RunResult r = g.Run({command, c.given});
      if (c.found.empty()) {
        EXPECT_EQ(r.out, MoxtaBanner()) << command << " " << c.given;  // no message
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(g.Log(), "");
      } else {
        EXPECT_EQ(r.out, MoxtaBanner() + kSpawn) << command << " " << c.given;
        EXPECT_EQ(r.status, 0);
        // Profile 1 claims whatever file was found, so its template runs even for data.TGZ, whose
        // extension came from profile 2: the extension only helps the search and doesn't choose
        // the profile.
        EXPECT_EQ(g.Log(), "[" + c.found + "]\n") << command << " " << c.given;
      }
    }
  }
}

TEST(GatewayDetection, FirstMatchingSignatureWins) {
  SKIP_IN_WINDOWS_MODE(kShellOnly);
  Gateway g;
  // Numbers are written in decimal, hex and octal on purpose. Profile 1 asks for 0x50 and 75,
  // profile 2 for 80 and 0113; both mean the bytes "PK", as octal 0113 is 64 + 8 + 3 = 75. Profile
  // 3 wants "X" (0x58) at offset 0 and a zero at offset 5000. Profile 4 has to come last, because
  // without "_verify" it would claim the files of any profile after it.
  g.Ini("[archiver]\nnumber=4\n"
        "[archiver1]\n_verify=2\n_vaddr0=0\n_vdata0=0x50\n_vaddr1=01\n_vdata1=75\n"
        "view=STUB 0 p1\n"
        "[archiver2]\n_verify=2\n_vaddr0=0\n_vdata0=80\n_vaddr1=0x1\n_vdata1=0113\n"
        "view=STUB 0 p2\n"
        "[archiver3]\n_verify=2\n_vaddr0=0\n_vdata0=0x58\n_vaddr1=5000\n_vdata1=0\n"
        "view=STUB 0 p3\n"
        "[archiver4]\nview=STUB 0 p4\n");
  const struct {
    std::string name, bytes, log;
  } cases[] = {
      {"a.zip", "PK\3\4", "[p1]\n"},     // profile 2 has the same signature: 1 wins
      {"b.mox", "PKxx", "[p1]\n"},       // a ".mox" name goes to the profile that claims it
      {"short", "X", "[p3]\n"},          // offset 5000 lies beyond the end: reads 0
      {"other", "XYZ", "[p3]\n"},
      {"plain", "hello", "[p4]\n"},      // no "_verify": claims everything else
      {"empty", "", "[p4]\n"},
  };
  for (const auto& c : cases) {
    g.File(c.name, c.bytes);
    g.ClearLog();
    RunResult r = g.Run({"v", c.name});
    EXPECT_EQ(r.out, MoxtaBanner() + kSpawn) << c.name;
    EXPECT_EQ(g.Log(), c.log) << c.name;
  }
}

TEST(GatewayDetection, UnclaimedArchiveIsLeftToMoxta) {
  SKIP_IN_WINDOWS_MODE(kShellOnly);
  Gateway g;
  // No byte of the MOXTA header is 0x50, so this profile can't claim the archive, although it has
  // a template for all three commands.
  g.Ini("[archiver]\nnumber=1\n[archiver1]\n_verify=1\n_vdata0=0x50\nview=STUB 0 p1\n"
        "expand=STUB 0 p1\ntest=STUB 0 p1\n");
  g.File("own.mox", kMoxtaHeader);
  for (const char* command : {"e", "v", "t"}) {
    // "own" is found as own.mox. Only the absence of an archiver is checked here, not the output
    // or status of MOXTA's own handling.
    RunResult r = g.Run({command, "own"});
    EXPECT_EQ(r.out.find(kSpawn), std::string::npos) << command;
  }
  EXPECT_EQ(g.Log(), "");
}

TEST(GatewayFailures, ArchiverStatusDecides) {
  SKIP_IN_WINDOWS_MODE(kShellOnly);
  Gateway g;
  // Any non-zero status counts as failure, and 3, 1, 255 and 2 all become status 1 of moxta. In
  // the test template the stub itself succeeds and "exit 2" fails the line, so it is the status of
  // the whole shell line that decides.
  g.Ini("[archiver]\nnumber=1\ndefault=1\n[archiver1]\n"
        "compress=STUB 3 c\nexpand=STUB 1 e\nview=STUB 255 v\ntest=STUB 0 t; exit 2\n");
  g.File("arc", "any");
  for (const char* command : {"a", "e", "v", "t"}) {
    RunResult r = g.Run({command, "arc"});
    EXPECT_EQ(r.out, MoxtaBanner() + kSpawn + kArchiverError) << command;
    EXPECT_EQ(r.status, 1) << command;
  }
  // The log isn't cleared between the four runs, so it shows that each template ran exactly once
  // and in order.
  EXPECT_EQ(g.Log(), "[c]\n[e]\n[v]\n[t]\n");

  // An archiver killed by a signal, and an interpreter that does not exist.
  g.Ini("[archiver]\nnumber=1\ndefault=1\n[archiver1]\ncompress=kill -9 $$\n");
  // "$$" is the process ID of the shell running the template, so the interpreter itself dies by
  // the signal and leaves no exit status.
  RunResult killed = g.Run({"a", "arc"});
  EXPECT_EQ(killed.out, MoxtaBanner() + kSpawn + kArchiverError);
  EXPECT_EQ(killed.status, 1);
  RunOptions opts = g.Options({"a", "arc"});
  // Options() unsets COMSPEC for ordinary runs; here it is set to a missing file. The spawn line
  // is still expected, as it is printed before the start fails.
  opts.env = {{"COMSPEC", g.bin + "/no-such-shell"}};
  RunResult nosh = RunProgram(opts);
  EXPECT_EQ(nosh.out, MoxtaBanner() + kSpawn + kArchiverError);
  EXPECT_EQ(nosh.status, 1);

  // COMSPEC names the interpreter when set: it is run as "COMSPEC -c LINE".
  g.s.Write("bin/mysh",
            "#!/bin/sh\nprintf '<%s>' \"$@\" >> '" + g.log + "'\nexec /bin/sh \"$@\"\n");
  // The wrapper logs each argument it gets in angle brackets, then hands them all to /bin/sh by
  // exec, so the template still runs and its status reaches moxta.
  chmod((g.bin + "/mysh").c_str(), 0755);
  g.Ini("[archiver]\nnumber=1\ndefault=1\n[archiver1]\ncompress=STUB 0 c @A\n");
  opts.env = {{"COMSPEC", g.bin + "/mysh"}};
  g.ClearLog();
  RunResult other = RunProgram(opts);
  EXPECT_EQ(other.out, MoxtaBanner() + kSpawn);
  EXPECT_EQ(other.status, 0);
  // The whole command line arrives as one argument after "-c", with STUB already replaced by its
  // path. The wrapper writes no newline, so the stub's "[c][arc]" follows on the same line.
  EXPECT_EQ(g.Log(), "<-c><" + g.bin + "/stub 0 c arc>[c][arc]\n");
}

// A name that could break out of the template's quotes is refused before the
// banner: nothing runs and the command fails.
TEST(GatewayFailures, ValueThatCannotBePassedIsRefused) {
  SKIP_IN_WINDOWS_MODE(kShellOnly);
  Gateway g;
  // The extension lets "v it's" find it's.zip, so the refusal must name the file found and not the
  // argument typed.
  g.Ini("[archiver]\nnumber=1\ndefault=1\n[archiver1]\nextention=zip\n"
        "compress=STUB 0 c '@A' '@F'\n"
        "expand=STUB 0 e '@A' '@F'\nview=STUB 0 v '@A'\ntest=STUB 0 t '@A'\n");
  g.File("it's.zip", "PK\3\4");
  g.File("arc.zip", "PK\3\4");
  const struct {
    std::vector<std::string> args;
    std::string value;
  } cases[] = {
      {{"a", "o';touch PWNED;'.zip", "f.txt"}, "o';touch PWNED;'.zip"},
      {{"a", "arc.zip", "it's"}, "it's"},
      {{"m", "arc.zip", "a\x1b]0;x\x07"}, "a\x1b]0;x\x07"},
      {{"e", "it's.zip"}, "it's.zip"},
      {{"e", "arc.zip", "two\nlines"}, "two\nlines"},
      {{"v", "it's"}, "it's.zip"},  // the name found is the one inserted
      {{"t", "it's.zip"}, "it's.zip"},
  };
  for (const auto& c : cases) {
    RunResult r = g.Run(c.args);
    EXPECT_EQ(r.out, MoxtaBanner() + "Error: " + c.value +
                         " cannot be passed to an external archiver\n")
        << Joined(c.args);
    EXPECT_EQ(r.status, 1) << Joined(c.args);
  }
  // The log is never cleared in this test, so one check at the end covers all the runs.
  EXPECT_EQ(g.Log(), "");
}

TEST(GatewayFailures, EmptyTemplateRunsAnEmptyCommandLine) {
  SKIP_IN_WINDOWS_MODE(kShellOnly);
  Gateway g;
  // The profile has no compress key. The shell gets an empty line, which succeeds, so the spawn
  // line and status 0 are expected rather than an error.
  g.Ini("[archiver]\nnumber=1\ndefault=1\n[archiver1]\nname=x\n");
  RunResult r = g.Run({"a", "arc", "f"});
  EXPECT_EQ(r.out, MoxtaBanner() + kSpawn);
  EXPECT_EQ(r.status, 0);
}

// Archives are only read: a read-only one still has its signature tested.
TEST(GatewayFailures, ReadOnlyArchiveIsDetected) {
  SKIP_IN_WINDOWS_MODE(kShellOnly);
  for (int configured = 0; configured < 2; ++configured) {
    Gateway g;
    // There is no expand key, so "e" runs an empty line that succeeds and leaves no trace in the
    // log; only "v" and "t" do.
    if (configured) g.Ini("[archiver]\nnumber=1\n[archiver1]\nview=STUB 0 v\ntest=STUB 0 t\n");
    g.File("arc.zip", "PK\3\4");
    chmod(g.s.Path("work/arc.zip").c_str(), 0444);
    for (const char* command : {"e", "v", "t"}) {
      RunOptions opts = g.Options({command, "arc.zip"});
      // Root may open files whatever their mode, so the read-only bit only means something in an
      // unprivileged run.
      opts.unprivileged = true;
      RunResult r = RunProgram(opts);
      // Without a configuration, the expected message is about the content and not about opening
      // the file, which shows that the read-only archive was read.
      EXPECT_EQ(r.out, MoxtaBanner() + (configured ? kSpawn : "Error: File is not a MOXTA archive\n"))
          << command;
      EXPECT_EQ(r.status, configured ? 0 : 1) << command;
    }
    EXPECT_EQ(g.Log(), configured ? "[v]\n[t]\n" : "");
  }
}

TEST(GatewayLocation, MoxtaIniInTheCurrentDirectoryChangesNothing) {
  SKIP_IN_WINDOWS_MODE(kShellOnly);
  Gateway g;
  const std::string ini =
      "[archiver]\nnumber=1\ndefault=1\n[archiver1]\nname=zip\ncompress=STUB 0 c\n"
      "view=STUB 0 v\n";
  // STUB is replaced by hand because Ini() would write the file beside the program, the one place
  // where this test must have none.
  g.File("moxta.ini", Replace(ini, "STUB", g.bin + "/stub"));
  g.File("arc.zip", "PK\3\4");
  RunResult r = g.Run({"a", "-Pzip", "arc.zip", "moxta.ini"});
  // Only the start of the output is compared: what follows comes from MOXTA's own add, which takes
  // over when no profile is chosen.
  EXPECT_EQ(r.out.substr(0, MoxtaBanner().size() + strlen(kUnknownArchiver)),
            MoxtaBanner() + kUnknownArchiver);
  EXPECT_EQ(r.out.find(kSpawn), std::string::npos);
  RunResult v = g.Run({"v", "arc.zip"});
  EXPECT_EQ(v.out.find(kSpawn), std::string::npos);
  EXPECT_EQ(g.Log(), "");
}

TEST(GatewayLocation, FoundBesideTheProgramAlsoThroughPath) {
  SKIP_IN_WINDOWS_MODE(kShellOnly);
  Gateway g;
  g.Ini("[archiver]\nnumber=1\n[archiver1]\nname=zip\ncompress=STUB 0 c @A\n");
  const std::string path = g.bin + ":/usr/local/bin:/usr/bin:/bin";
  // Three ways to be started: a bare name that has to be looked up on PATH, a path relative to the
  // working directory, and, for the null entry, the absolute path. There is no default profile, so
  // a moxta.ini that isn't found would make -PZip fail.
  const char* argv0s[] = {"moxta", "../bin/moxta", nullptr};
  for (const char* argv0 : argv0s) {
    RunOptions opts = g.Options({"a", "-PZip", "arc"});
    opts.argv0 = argv0 ? argv0 : g.bin + "/moxta";
    opts.env = {{"PATH", path}};
    g.ClearLog();
    RunResult r = RunProgram(opts);
    EXPECT_EQ(r.out, MoxtaBanner() + kSpawn) << opts.argv0;
    EXPECT_EQ(g.Log(), "[c][arc]\n") << opts.argv0;
  }
}

// ---- The real zip and unzip behind examples/moxta.ini.

TEST(GatewayExample, CommentsAreNeverReadAsKeys) {
  // Before the first header nothing is ever looked up; inside the sections there
  // are only headers, key lines and empty lines.
  std::istringstream in(ReadFile(kExampleIni));
  std::string line;
  bool in_sections = false;
  while (std::getline(in, line)) {
    ASSERT_EQ(line.find('\r'), std::string::npos);
    if (!line.empty() && line[0] == '[') in_sections = true;
    if (!in_sections || line.empty() || line[0] == '[') continue;
    // With no "=" in the line, find() gives npos and the key is the whole line; the next check
    // then reports it.
    std::string key = line.substr(0, line.find('='));
    EXPECT_NE(line.find('='), std::string::npos) << line;
    const char* keys[] = {"number", "default", "name", "extention", "compress", "expand",
                          "view", "test", "path1", "_verify"};
    bool known = key.rfind("_vaddr", 0) == 0 || key.rfind("_vdata", 0) == 0;
    for (const char* k : keys) known = known || key == k;
    EXPECT_TRUE(known) << line;
  }
  // ReadFile() returns an empty string for a file it can't open, and the loop would then check
  // nothing; this makes such a run fail.
  EXPECT_TRUE(in_sections);
}

TEST(GatewayExample, ZipAndUnzipEndToEnd) {
  SKIP_IN_WINDOWS_MODE(kShellOnly);
  std::string unzip = FindOnPath("unzip");
  if (FindOnPath("zip").empty() || unzip.empty()) {
    GTEST_SKIP() << "zip or unzip is not installed; the end-to-end gateway test needs both";
  }
  Example g;
  g.File("a.txt", "first file\n");
  g.File("b.txt", std::string(5000, 'b'));
  g.File("README", "no extension\n");
  RunResult add = g.Run({"a", "-Pzip", "docs.zip", "a.txt"});
  EXPECT_EQ(add.out, MoxtaBanner() + kSpawn);
  ASSERT_EQ(add.status, 0);
  RunResult more = g.Run({"a", "-PZIP", "docs.zip", "*"});  // the shell behind zip expands it
  ASSERT_EQ(more.status, 0) << more.out;
  // unzip tests the archive directly, without moxta, so a mistake in moxta's own "t" can't hide a
  // bad archive.
  EXPECT_EQ(g.Tool(unzip, {"-tq", "docs.zip"}).status, 0);

  RunResult t = g.Run({"t", "docs"});  // found as docs.zip
  EXPECT_EQ(t.status, 0) << t.out;
  // rfind with position 0 tests for a prefix: the real tool's own output follows the spawn line,
  // so an exact comparison isn't possible.
  EXPECT_EQ(t.out.rfind(MoxtaBanner() + kSpawn, 0), 0u);
  EXPECT_NE(t.out.find("No errors detected"), std::string::npos) << t.out;

  RunResult v = g.Run({"v", "docs.zip"});
  EXPECT_EQ(v.status, 0);
  for (const char* name : {"a.txt", "b.txt", "README"})
    EXPECT_NE(v.out.find(name), std::string::npos) << v.out;

  // The originals are removed so that the reads below can only see files that were extracted.
  for (const char* name : {"a.txt", "b.txt", "README"})
    unlink(g.s.Path(std::string("work/") + name).c_str());
  RunResult one = g.Run({"e", "docs.zip", "B.TXT"});  // a pattern, matched case-blind
  EXPECT_EQ(one.status, 0) << one.out;
  EXPECT_EQ(g.s.Read("work/b.txt"), std::string(5000, 'b'));
  EXPECT_FALSE(g.s.Exists("work/a.txt"));
  // b.txt is still there from the run before, so extracting everything must also succeed over an
  // existing file.
  RunResult all = g.Run({"e", "docs"});
  EXPECT_EQ(all.status, 0) << all.out;
  EXPECT_EQ(g.s.Read("work/a.txt"), "first file\n");
  EXPECT_EQ(g.s.Read("work/README"), "no extension\n");

  // The first four bytes look like a zip, so the archiver is started, but the zeros after them are
  // no valid archive. The tool's failure must come back as the error line and status 1.
  g.File("bad.zip", "PK\3\4" + std::string(40, '\0'));
  RunResult bad = g.Run({"t", "bad.zip"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.out.find(kArchiverError), std::string::npos);
}

TEST(GatewayExample, GzipTarEndToEnd) {
  SKIP_IN_WINDOWS_MODE(kShellOnly);
  if (FindOnPath("tar").empty() || FindOnPath("gzip").empty()) {
    GTEST_SKIP() << "tar or gzip is not installed; the tgz profile needs both";
  }
  Example g;
  g.File("a.txt", "alpha\n");
  g.File("b.dat", "beta\n");
  RunResult add = g.Run({"a", "-Ptgz", "pack.tgz", "*"});
  ASSERT_EQ(add.status, 0) << add.out;
  // "pack" has no extension; pack.tgz is found through the one the tgz profile configures.
  RunResult t = g.Run({"t", "pack"});
  EXPECT_EQ(t.status, 0) << t.out;
  EXPECT_NE(t.out.find("b.dat"), std::string::npos);
  unlink(g.s.Path("work/a.txt").c_str());
  unlink(g.s.Path("work/b.dat").c_str());
  RunResult one = g.Run({"e", "pack.tgz", "*.txt"});
  EXPECT_EQ(one.status, 0) << one.out;
  EXPECT_EQ(g.s.Read("work/a.txt"), "alpha\n");
  // b.dat was removed above and doesn't match "*.txt", so its absence shows that the pattern
  // limited the extraction; the run without a pattern then brings it back.
  EXPECT_FALSE(g.s.Exists("work/b.dat"));
  RunResult all = g.Run({"e", "pack.tgz"});
  EXPECT_EQ(all.status, 0) << all.out;
  EXPECT_EQ(g.s.Read("work/b.dat"), "beta\n");
}

}  // namespace
