// SPDX-License-Identifier: MIT
// Hostile archives: member names that try to leave the current directory, and
// every prefix of a sound archive of each layout. Extraction must stay in the
// directory it runs in, every damaged archive must be reported, and no run may
// crash, hang or leave a temporary file behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>

#include "tests/cli/archive_util.h"
#include "tests/cli/programs.h"

namespace {

using namespace archive_test;

std::vector<std::string> Entries(const std::string& dir) { return ListDirectory(dir); }

// A scratch directory whose only entry is the working directory "in": whatever
// a run writes outside "in" shows up beside it.
struct Nest {
  Scratch outer;
  std::string in = outer.Path("in");

  Nest() { mkdir(in.c_str(), 0700); }
  void Write(const std::string& name, const std::string& bytes) const {
    outer.Write("in/" + name, bytes);
  }
  std::string Read(const std::string& name) const { return outer.Read("in/" + name); }
  std::vector<std::string> Files() const { return Entries(in); }
  // Leaves "in" holding nothing but `name` with `bytes`.
  void Reset(const std::string& name, const std::string& bytes) const {
    for (const std::string& f : Files()) unlink((in + "/" + f).c_str());
    Write(name, bytes);
  }
  bool NothingOutside() const { return Entries(outer.dir) == std::vector<std::string>{"in"}; }
};

// A watchdog for the runs of one test: the soft CPU-time limit of this process,
// which the programs it starts inherit, is set some seconds above what it has
// used itself, so a program caught in a loop is killed by SIGXCPU and shows as
// a status above 128 instead of stopping the suite.
struct CpuWatchdog {
  struct rlimit saved;
  CpuWatchdog() {
    getrlimit(RLIMIT_CPU, &saved);
    struct rusage self;
    getrusage(RUSAGE_SELF, &self);
    struct rlimit lim = saved;
    lim.rlim_cur = static_cast<rlim_t>(self.ru_utime.tv_sec + self.ru_stime.tv_sec + 20);
    if (saved.rlim_max == RLIM_INFINITY || lim.rlim_cur < saved.rlim_max) {
      setrlimit(RLIMIT_CPU, &lim);
    }
  }
  ~CpuWatchdog() { setrlimit(RLIMIT_CPU, &saved); }
};

std::string Slurp(const std::string& path) {
  std::string bytes;
  if (FILE* f = fopen(path.c_str(), "rb")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    fclose(f);
  }
  return bytes;
}

// Runs `program` with `args` in `dir` under the watchdog, as RunIn does but
// through posix_spawn: the sweeps below start thousands of programs, and forking
// a sanitizer-built test process costs more than the run itself. Leak checks
// are left to the fuzz targets, which walk damaged archives far more often.
RunResult RunWatchedOnce(const std::string& dir, const std::string& program,
                         const std::vector<std::string>& args) {
  static Scratch capture;
  const std::string out_path = capture.Path("out"), err_path = capture.Path("err");
  std::vector<std::string> env;
  std::string asan = "ASAN_OPTIONS=detect_leaks=0";
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    if (kv.compare(0, 8, "COMSPEC=") == 0) continue;
    if (kv.compare(0, 13, "ASAN_OPTIONS=") == 0) {
      asan = kv + ":detect_leaks=0";
      continue;
    }
    env.push_back(kv);
  }
  env.push_back(asan);
  std::vector<char*> envp, argv;
  for (std::string& kv : env) envp.push_back(&kv[0]);
  envp.push_back(nullptr);
  std::vector<std::string> command = CommandFor(program, program, args);
  for (size_t i = 1; i < command.size(); ++i) argv.push_back(&command[i][0]);
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  RunResult result;
  pid_t pid = -1;
  {
    CpuWatchdog watchdog;
    fflush(stdout);
    if (posix_spawn(&pid, command[0].c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
      pid = -1;
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid) {
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  result.out = Slurp(out_path);
  const std::string err = Slurp(err_path);
  result.err = WithoutWineNoise(err);
  result.wine_noise = result.err.size() != err.size();
  return result;
}

RunResult RunWatched(const std::string& dir, const std::string& program,
                     const std::vector<std::string>& args) {
  RunResult r = RunWatchedOnce(dir, program, args);
  for (int tries = 1; tries < 5 && NeverStarted(program, r); ++tries) {
    r = RunWatchedOnce(dir, program, args);
  }
  return r;
}

std::string AfterBanner(const RunResult& r, bool full) {
  const std::string banner = full ? MoxtaBanner() : MoxtaxBanner();
  EXPECT_EQ(r.out.compare(0, banner.size(), banner), 0) << r.out;
  return r.out.substr(std::min(r.out.size(), banner.size()));
}

struct HostileName {
  std::string name;    // as stored in the record (48 bytes at most)
  std::string lands;   // the file it is extracted to; empty when it is refused
};

TEST(HostileArchive, MemberNamesStayInTheCurrentDirectory) {
  const std::string long_name = std::string(44, 'N') + ".TXT";  // fills all 48 bytes
  const HostileName cases[] = {
      {"../x", "x"},
      {"/abs/x", "x"},
      {"a/../../x", "x"},
      {"C:\\x", "x"},
      {"..\\x", "x"},
      {"C:..\\..\\x", "x"},
      {"/", ""},
      {".", ""},
      {"..", ""},
      {"", ""},
      {"sub/", ""},
      {"x/..", ""},
      {"..\\..", ""},
      {"C:", ""},
      {long_name, long_name},
  };
  for (const HostileName& c : cases) {
    for (bool full : {true, false}) {
      SCOPED_TRACE("member \"" + c.name + "\"" + (full ? " moxta" : " moxtax"));
      Nest n;
      n.Write("arc.mox", Distributed(StoredMember(c.name, "hostile") +
                                     StoredMember("after.txt", "kept")));
      RunResult r = RunWatched(n.in, full ? MoxtaBin() : MoxtaxBin(), {"e", "arc", "*"});
      std::string first = "  Extracting " + c.name + " ...";
      if (c.lands.empty()) {
        std::string base = c.name.substr(c.name.find_last_of("/\\:") == std::string::npos
                                             ? 0
                                             : c.name.find_last_of("/\\:") + 1);
        first += "Error: Cannot open " + base + " for write\n";
      }
      EXPECT_EQ(AfterBanner(r, full), "Scanning arc.mox (distributed) : \n" + first +
                                          "done\n  Extracting after.txt ...done\n");
      EXPECT_EQ(r.status, c.lands.empty() ? 1 : 0);
      std::vector<std::string> want = {"after.txt", "arc.mox"};
      if (!c.lands.empty()) want.push_back(c.lands);
      std::sort(want.begin(), want.end());
      EXPECT_EQ(n.Files(), want);
      if (!c.lands.empty()) {
        EXPECT_EQ(n.Read(c.lands), "hostile");
      }
      EXPECT_EQ(n.Read("after.txt"), "kept");
      EXPECT_TRUE(n.NothingOutside());
    }
  }
}

// Members that name an existing file beside the working directory, by a
// relative and by an absolute path, land in the working directory; the file
// outside keeps its bytes.
TEST(HostileArchive, ExistingFileOutsideIsNotWritten) {
  Nest n;
  n.outer.Write("victim", "precious");
  const std::string absolute = n.outer.Path("victim");
  ASSERT_LT(absolute.size(), 48u);
  for (const std::string& name : {std::string("../victim"), absolute}) {
    for (bool full : {true, false}) {
      SCOPED_TRACE(name + (full ? " moxta" : " moxtax"));
      n.Reset("arc.mox", Distributed(StoredMember(name, "hostile")));
      RunResult r = RunWatched(n.in, full ? MoxtaBin() : MoxtaxBin(), {"e", "arc", "*"});
      EXPECT_EQ(r.status, 0) << r.out;
      EXPECT_EQ(n.outer.Read("victim"), "precious");
      EXPECT_EQ(n.Read("victim"), "hostile");
      EXPECT_EQ(Entries(n.outer.dir), (std::vector<std::string>{"in", "victim"}));
    }
  }
}

// The same names inside a solid archive's inner library.
TEST(HostileArchive, SolidInnerLibraryNamesStayInTheCurrentDirectory) {
  const std::string inner = StoredMember("../x", "one") + StoredMember("/abs/y", "two") +
                            StoredMember("..", "three") + StoredMember("C:..\\z", "four");
  const std::string body = Codec(2, "c", inner);
  ASSERT_NE(body, "<failed>");
  Header h;
  h.layout = 1;
  h.method = 2;
  h.body_crc = Checksum(body);
  h.body_crc_set = 1;
  for (bool full : {true, false}) {
    SCOPED_TRACE(full ? "moxta" : "moxtax");
    Nest n;
    n.Write("arc.mox", Encode(h) + body);
    RunResult r = RunWatched(n.in, full ? MoxtaBin() : MoxtaxBin(), {"e", "arc", "*"});
    EXPECT_EQ(AfterBanner(r, full), "Scanning arc.mox (solid) : using KezRLE, by Brisco / Quanter\n"
                                    "  Extracting ../x ...done\n"
                                    "  Extracting /abs/y ...done\n"
                                    "  Extracting .. ...Error: Cannot open .. for write\ndone\n"
                                    "  Extracting C:..\\z ...done\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(n.Files(), (std::vector<std::string>{"arc.mox", "x", "y", "z"}));
    EXPECT_EQ(n.Read("x") + n.Read("y") + n.Read("z"), "onetwofour");
    EXPECT_TRUE(n.NothingOutside());
  }
}

// A member that names an existing directory is refused; the directory stays.
TEST(HostileArchive, MemberNamedLikeADirectory) {
  Nest n;
  mkdir((n.in + "/sub").c_str(), 0700);
  n.Write("arc.mox", Distributed(StoredMember("sub", "x")));
  RunResult r = RunWatched(n.in, MoxtaxBin(), {"e", "arc", "*"});
  EXPECT_EQ(AfterBanner(r, false), "Scanning arc.mox (distributed) : \n"
                                   "  Extracting sub ...Error: Cannot open sub for write\ndone\n");
  struct stat st;
  EXPECT_TRUE(stat((n.in + "/sub").c_str(), &st) == 0 && S_ISDIR(st.st_mode));
  EXPECT_TRUE(n.NothingOutside());
}

// A compressed member named like a directory goes through the usual steps: its
// data is copied out and checked, and the codec reports the destination it
// can't create; nothing else is touched and the extraction fails.
TEST(HostileArchive, CompressedMemberNamedLikeADirectoryReachesTheCodec) {
  const std::string packed = Codec(2, "c", "hello");
  for (const std::string& name : {std::string("."), std::string(".."), std::string("sub"),
                                  std::string("")}) {
    SCOPED_TRACE("member \"" + name + "\"");
    Nest n;
    mkdir((n.in + "/sub").c_str(), 0700);
    Entry e;
    e.name = name;
    e.method = 2;
    e.stored_size = static_cast<uint32_t>(packed.size());
    e.arc_crc = Checksum(packed);
    e.arc_crc_set = 1;
    n.Write("arc.mox", Distributed(Encode(e) + packed + StoredMember("after.txt", "kept")));
    RunResult r = RunWatched(n.in, MoxtaxBin(), {"e", "arc", "*"});
    EXPECT_EQ(AfterBanner(r, false), "Scanning arc.mox (distributed) : \n  Extracting " + name +
                                         " ...Error: file " + name +
                                         " cannot be opened for write\ndone\n"
                                         "  Extracting after.txt ...done\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(n.Files(), (std::vector<std::string>{"after.txt", "arc.mox", "sub"}));
    EXPECT_TRUE(n.NothingOutside());
  }
}

// ---- Every prefix of a sound archive -------------------------------------------

const std::map<std::string, std::string>& SampleMembers() {
  static const std::map<std::string, std::string> members = {
      {"a.txt", "hello, hello\n"},
      {"b.bin", std::string("\0\0\0\0\0\x01\x02\x03\xff\xff\xff\xff", 12)},
  };
  return members;
}

// Builds an archive of the sample members with the built moxta.
std::string MakeArchive(const std::vector<std::vector<std::string>>& commands,
                        const std::string& comment = "") {
  Scratch s;
  for (const auto& m : SampleMembers()) s.Write(m.first, m.second);
  if (!comment.empty()) s.Write("note", comment);
  for (const auto& args : commands) {
    RunResult r = RunIn(s, MoxtaBin(), "moxta", args);
    EXPECT_EQ(r.status, 0) << r.out;
  }
  return s.Read("arc.mox");
}

// The offsets at which the member sequence of a distributed archive may end.
std::set<size_t> RecordBoundaries(const std::string& archive) {
  std::set<size_t> at;
  size_t pos = 36 + ReadLe32(archive, 32);
  at.insert(pos);
  while (pos + 124 <= archive.size()) {
    pos += 124 + ReadLe32(archive, pos + 104);
    at.insert(pos);
  }
  return at;
}

struct PrefixRules {
  bool solid = false;
  // When false, the body carries no checksum, so a cut stream may expand to a
  // shorter or garbled inner library without a message.
  bool checked = true;
  // Extracted files must be whole members (checked), or at least begin like one.
  bool members_only = true;
};

struct Command {
  bool full;
  std::string letter;
};

// The commands a test runs on one prefix.
using CommandsFor = std::vector<Command> (*)(size_t cut);

void CheckEveryPrefix(const std::string& archive, const PrefixRules& rules,
                      CommandsFor commands_for) {
  ASSERT_GT(archive.size(), 36u);
  // A distributed archive without a body checksum is sound wherever a record
  // starts; with one (a comment was set), only whole.
  const bool whole_only = rules.solid || ReadLe32(archive, 28) != 0;
  const std::set<size_t> sound = whole_only ? std::set<size_t>{} : RecordBoundaries(archive);
  Nest n;
  // A Windows program starts a hundred times slower under Wine: there every
  // record boundary and every 17th other prefix (all of them near the header)
  // is tried.
  const std::set<size_t> boundaries = RecordBoundaries(archive);
  for (size_t cut = 0; cut < archive.size(); ++cut) {
    if (WindowsMode() && cut > 64 && cut % 17 != 0 && boundaries.count(cut) == 0 &&
        boundaries.count(cut - 1) == 0 && boundaries.count(cut + 1) == 0) {
      continue;
    }
    for (const Command& c : commands_for(cut)) {
      SCOPED_TRACE("cut at " + std::to_string(cut) + ", " + (c.full ? "moxta " : "moxtax ") +
                   c.letter);
      n.Reset("arc.mox", archive.substr(0, cut));
      RunResult r = RunWatched(n.in, c.full ? MoxtaBin() : MoxtaxBin(), {c.letter, "arc"});
      ASSERT_LT(r.status, 2) << "crashed, hung or failed oddly: " << r.status << "\n" << r.out;
      const bool damaged = cut < 36 || sound.count(cut) == 0;
      const std::string out = AfterBanner(r, c.full);
      // SixPack's truncated stream (a cut that dropped only zero bytes keeps the
      // checksum) ends the process with its line on standard error.
      const bool ended = r.err == " UNEXPECTED END OF FILE\n";
      EXPECT_TRUE(r.err.empty() || ended) << r.err;
      if (cut < 36) {
        EXPECT_EQ(out, "Error: File is not a MOXTA archive\n");
        EXPECT_EQ(r.status, 1);
      } else if (rules.checked) {
        const bool reported = ended || out.find("Error: ") != std::string::npos ||
                              out.find("Warning: ") != std::string::npos;
        EXPECT_EQ(reported, damaged) << out;
        // Every command fails on damage it met, extraction included.
        const int status = ended || damaged ? 1 : 0;
        EXPECT_EQ(r.status, status) << out;
      } else if (ended) {
        EXPECT_EQ(r.status, 1);
      }
      EXPECT_TRUE(n.NothingOutside());
      for (const std::string& f : n.Files()) {
        if (f == "arc.mox") continue;
        EXPECT_EQ(c.letter, "e") << "listing left " << f;
        EXPECT_EQ(f.find(".tmp"), std::string::npos) << "temporary file left: " << f;
        auto m = SampleMembers().find(f);
        if (!rules.members_only) continue;
        ASSERT_NE(m, SampleMembers().end()) << "unexpected file " << f;
        const std::string got = n.Read(f);
        if (rules.checked) {
          EXPECT_EQ(got, m->second) << f;
        } else {
          EXPECT_EQ(m->second.compare(0, got.size(), got), 0) << f << " is not a prefix";
        }
      }
    }
  }
}

// Clears body_crc_set, so the readers take a cut body as it is.
std::string WithoutBodyChecksum(std::string archive) {
  archive.replace(24, 8, std::string(8, '\0'));
  return archive;
}

const std::string& DistributedSample() {
  static const std::string archive =
      MakeArchive({{"a", "-C0", "arc", "a.txt"}, {"a", "-C2", "arc", "b.bin"}});
  return archive;
}

const std::string& SolidSample() {
  static const std::string archive =
      MakeArchive({{"a", "-S", "-C0", "arc", "a.txt", "b.bin"}, {"z", "arc", "note"}}, "Hi!");
  return archive;
}

// moxta extracts, lists and tests every prefix, each command in a test of its
// own; moxtax takes its three commands in turn.
std::vector<Command> MoxtaExtracts(size_t) { return {{true, "e"}}; }
std::vector<Command> MoxtaLists(size_t) { return {{true, "v"}}; }
std::vector<Command> MoxtaTests(size_t) { return {{true, "t"}}; }
std::vector<Command> MoxtaxInTurn(size_t cut) {
  static const char* const kLetters[] = {"e", "v", "t"};
  return {{false, kLetters[cut % 3]}};
}
// One extraction or test per prefix, by either program.
std::vector<Command> OneInTurn(size_t cut) {
  return {{cut % 4 < 2, cut % 2 == 0 ? "e" : "t"}};
}

struct PrefixCase {
  const char* name;
  CommandsFor commands;
};

// Test listings show a case by its name.
void PrintTo(const PrefixCase& c, std::ostream* os) { *os << c.name; }

class HostilePrefixes : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(HostilePrefixes, DistributedArchive) {
  CheckEveryPrefix(DistributedSample(), PrefixRules(), GetParam().commands);
}

TEST_P(HostilePrefixes, SolidArchive) {
  PrefixRules rules;
  rules.solid = true;
  CheckEveryPrefix(SolidSample(), rules, GetParam().commands);
}

INSTANTIATE_TEST_SUITE_P(Commands, HostilePrefixes,
                         ::testing::Values(PrefixCase{"MoxtaExtracts", MoxtaExtracts},
                                           PrefixCase{"MoxtaLists", MoxtaLists},
                                           PrefixCase{"MoxtaTests", MoxtaTests},
                                           PrefixCase{"Moxtax", MoxtaxInTurn}),
                         [](const ::testing::TestParamInfo<PrefixCase>& info) {
                           return std::string(info.param.name);
                         });

// Without a body checksum the cut streams reach the codecs: SixPack's truncated
// stream ends the process (status 1), the run-length codecs report a premature
// end, and LZHUF ends the process too unless at most 16 bits are missing, which
// it reads as zeros (so its members may differ near their end).
void CheckSolidWithoutBodyChecksum(int method) {
  PrefixRules rules;
  rules.solid = true;
  rules.checked = false;
  rules.members_only = method != 1;
  CheckEveryPrefix(WithoutBodyChecksum(MakeArchive(
                       {{"a", "-S", "-C" + std::to_string(method), "arc", "a.txt"}})),
                   rules, OneInTurn);
}

TEST(HostilePrefixesNoChecksum, SolidSixPack) { CheckSolidWithoutBodyChecksum(0); }
TEST(HostilePrefixesNoChecksum, SolidLzhuf) { CheckSolidWithoutBodyChecksum(1); }
TEST(HostilePrefixesNoChecksum, SolidKezRle) { CheckSolidWithoutBodyChecksum(2); }
TEST(HostilePrefixesNoChecksum, SolidKezRle2) { CheckSolidWithoutBodyChecksum(3); }

}  // namespace
