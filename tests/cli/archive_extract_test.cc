// SPDX-License-Identifier: MIT
// E, and the round trip a user makes: create, update, list, test and extract
// archives of every layout and method, with both editions.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "tests/cli/archive_util.h"
#include "tests/cli/programs.h"

namespace {

using namespace archive_test;

std::string After(const std::string& out, const std::string& banner) {
  EXPECT_EQ(out.compare(0, banner.size(), banner), 0) << out;
  return out.substr(std::min(out.size(), banner.size()));
}

// The files of one round trip: empty, one byte, a few blocks of text, binary data
// longer than the SixPack window, and one long text that spans many windows.
std::map<std::string, std::string> SampleFiles() {
  return {
      {"empty.e", ""},
      {"one.b", "\x7f"},
      {"text.txt", Text(9000)},
      {"bin.dat", Binary(30000)},
      {"zeros.raw", std::string(20000, '\0')},
      {"long.txt", Text(70000)},
  };
}

void ExpectSameFiles(const Scratch& s, const std::map<std::string, std::string>& files,
                     const std::string& archive) {
  std::vector<std::string> want = {archive};
  for (const auto& f : files) want.push_back(f.first);
  std::sort(want.begin(), want.end());
  EXPECT_EQ(s.Files(), want);
  for (const auto& f : files) {
    EXPECT_TRUE(s.Read(f.first) == f.second) << f.first << " differs";
  }
}

TEST(ArchiveExtract, RoundTripEveryMethodAndLayout) {
  const auto files = SampleFiles();
  for (int m = 0; m <= 3; ++m) {
    for (bool solid : {false, true}) {
      SCOPED_TRACE("method " + std::to_string(m) + (solid ? " solid" : " distributed"));
      Scratch src;
      std::vector<std::string> prefix = {"a"};
      if (solid) prefix.push_back("-S");
      prefix.insert(prefix.end(), {"-C" + std::to_string(m), "arc"});
      std::vector<std::string> halves[2];
      size_t i = 0;
      for (const auto& f : files) {
        src.Write(f.first, f.second);
        halves[i++ % 2].push_back(f.first);
      }
      // Created with half of the files, updated with the other half.
      std::string lines;
      for (const auto& half : halves) {
        std::vector<std::string> args = prefix;
        args.insert(args.end(), half.begin(), half.end());
        RunResult add = RunIn(src, MoxtaBin(), "moxta", args);
        ASSERT_EQ(add.status, 0) << add.out;
        for (const std::string& n : half) lines += "  Extracting " + n + " ...done\n";
      }
      std::string heading = solid ? "Scanning arc.mox (solid) : using " +
                                        std::string(LongName(m)) + "\n"
                                  : std::string("Scanning arc.mox (distributed) : \n");
      std::string listing[2], test[2];
      std::string bins[2] = {MoxtaBin(), MoxtaxBin()};
      std::string banners[2] = {MoxtaBanner(), MoxtaxBanner()};
      for (int p = 0; p < 2; ++p) {
        Scratch dst;
        dst.Write("arc.mox", src.Read("arc.mox"));
        // The extension of a name with no dot is found as NAME.mox.
        RunResult e = RunIn(dst, bins[p], "x", {"e", "arc"});
        EXPECT_EQ(After(e.out, banners[p]), heading + lines);
        EXPECT_EQ(e.status, 0);
        EXPECT_EQ(e.err, "");
        ExpectSameFiles(dst, files, "arc.mox");
        RunResult v = RunIn(dst, bins[p], "x", {"v", "arc"});
        RunResult t = RunIn(dst, bins[p], "x", {"t", "arc"});
        EXPECT_EQ(v.status, 0) << v.out;
        EXPECT_EQ(t.status, 0) << t.out;
        listing[p] = After(v.out, banners[p]);
        test[p] = After(t.out, banners[p]);
      }
      EXPECT_EQ(listing[0], listing[1]);
      EXPECT_EQ(test[0], test[1]);
      for (const auto& f : files) {
        EXPECT_NE(listing[0].find("  " + std::string(16 - std::min<size_t>(16, f.first.size()), ' ') +
                                  f.first + " "),
                  std::string::npos)
            << f.first;
      }
    }
  }
}

TEST(ArchiveExtract, PatternsSelectMembers) {
  Scratch s;
  std::string body;
  for (const char* name : {"ABC.TXT", "README", "X.Y.TXT", "A.TXT.BAK", "ax", "abx", "low.txt"}) {
    body += StoredMember(name, std::string("content of ") + name);
  }
  s.Write("arc.mox", Distributed(body));
  struct Case {
    std::vector<std::string> patterns;
    std::vector<std::string> extracted;  // in order, repeats included
  };
  const Case cases[] = {
      {{}, {"ABC.TXT", "X.Y.TXT", "A.TXT.BAK", "low.txt"}},
      {{"*"}, {"ABC.TXT", "README", "X.Y.TXT", "A.TXT.BAK", "ax", "abx", "low.txt"}},
      {{"*.TXT", "A*.*"}, {"ABC.TXT", "A.TXT.BAK", "ABC.TXT", "A.TXT.BAK"}},
      {{"A"}, {"ABC.TXT", "A.TXT.BAK"}},
      {{"*?x"}, {"ax"}},
      {{"*.txt"}, {"low.txt"}},
      {{"nothing"}, {}},
  };
  for (const Case& c : cases) {
    Scratch dst;
    dst.Write("arc.mox", s.Read("arc.mox"));
    std::vector<std::string> args = {"e", "arc.mox"};
    args.insert(args.end(), c.patterns.begin(), c.patterns.end());
    std::string want = "Scanning arc.mox (distributed) : \n";
    for (const std::string& n : c.extracted) want += "  Extracting " + n + " ...done\n";
    RunResult r = RunIn(dst, MoxtaBin(), "moxta", args);
    EXPECT_EQ(After(r.out, MoxtaBanner()), want) << (c.patterns.empty() ? "" : c.patterns[0]);
    EXPECT_EQ(r.status, 0);
    for (const std::string& n : c.extracted) EXPECT_EQ(dst.Read(n), "content of " + n);
    std::vector<std::string> left = {"arc.mox"};
    for (const std::string& n : c.extracted) {
      if (std::find(left.begin(), left.end(), n) == left.end()) left.push_back(n);
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(dst.Files(), left);
  }
}

TEST(ArchiveExtract, CommentIsShownByEveryReadingCommand) {
  Scratch s;
  s.Write("a.txt", "alpha");
  s.Write("note", "12345");
  ASSERT_EQ(RunIn(s, MoxtaBin(), "moxta", {"a", "-C2", "arc", "a.txt"}).status, 0);
  RunResult z = RunIn(s, MoxtaBin(), "moxta", {"z", "arc", "note", "ignored"});
  EXPECT_EQ(After(z.out, MoxtaBanner()), "Library arc.mox : \n  Appended note\n");
  EXPECT_EQ(z.status, 0);
  // A second comment replaces the first and is shown by the Z that replaces it.
  s.Write("note2", "second");
  z = RunIn(s, MoxtaBin(), "moxta", {"z", "arc", "note2"});
  EXPECT_EQ(After(z.out, MoxtaBanner()), "Library arc.mox : \n12345  Appended note2\n");
  RunResult e = RunIn(s, MoxtaxBin(), "moxtax", {"e", "arc"});
  EXPECT_EQ(After(e.out, MoxtaxBanner()),
            "Scanning arc.mox (distributed) : \nsecond  Extracting a.txt ...done\n");
  std::vector<std::string> left = {"a.txt", "arc.mox", "note", "note2"};
  EXPECT_EQ(s.Files(), left);
}

TEST(ArchiveExtract, CommentErrors) {
  Scratch s;
  s.Write("a", "alpha");
  ASSERT_EQ(RunIn(s, MoxtaBin(), "moxta", {"a", "-C2", "arc", "a"}).status, 0);
  std::string before = s.Read("arc.mox");
  RunResult r = RunIn(s, MoxtaBin(), "moxta", {"z", "arc"});
  EXPECT_EQ(After(r.out, MoxtaBanner()), "Error: Comment file not specified\n");
  EXPECT_EQ(r.status, 1);
  r = RunIn(s, MoxtaBin(), "moxta", {"z", "arc", "missing"});
  EXPECT_EQ(After(r.out, MoxtaBanner()),
            "Library arc.mox : \nError: Comment file does not exist\n  Appended missing\n");
  EXPECT_EQ(r.status, 1);  // a comment that was not stored fails the command
  // 0.tmp is the command's own copy of the body, not a comment file.
  r = RunIn(s, MoxtaBin(), "moxta", {"z", "arc", "0.tmp"});
  EXPECT_EQ(After(r.out, MoxtaBanner()),
            "Library arc.mox : \nError: Comment file does not exist\n  Appended 0.tmp\n");
  EXPECT_EQ(r.status, 1);
  r = RunIn(s, MoxtaBin(), "moxta", {"z", "nosuch", "a"});
  EXPECT_EQ(After(r.out, MoxtaBanner()), "Error: File unable to open, header not found\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(s.Read("arc.mox"), before);
  std::vector<std::string> left = {"a", "arc.mox"};
  EXPECT_EQ(s.Files(), left);
}

TEST(ArchiveExtract, SelfExtractingAndMissingArchives) {
  Scratch s;
  RunResult r = RunIn(s, MoxtaBin(), "moxta", {"s", "arc"});
  EXPECT_EQ(After(r.out, MoxtaBanner()), "Error: I couldn't be p'd off to implement this yet\n");
  EXPECT_EQ(r.status, 1);
  // The gateway's search finds nothing and fails without a message.
  for (const char* cmd : {"e", "v", "t"}) {
    r = RunIn(s, MoxtaBin(), "moxta", {cmd, "arc"});
    EXPECT_EQ(r.out, MoxtaBanner()) << cmd;
    EXPECT_EQ(r.status, 1);
    r = RunIn(s, MoxtaxBin(), "moxtax", {cmd, "arc"});
    EXPECT_EQ(After(r.out, MoxtaxBanner()), "Error: File unable to open, header not found\n");
    EXPECT_EQ(r.status, 1);
  }
  EXPECT_TRUE(s.Files().empty());
}

// A member named like the sequence being read must not overwrite it, nor one
// named like any other temporary name the run took, even one it is done with.
TEST(ArchiveExtract, MembersNamedLikeTemporaryFiles) {
  Scratch s;
  s.Write("arc.mox", Distributed(StoredMember("1.tmp", "one") + StoredMember("after", "two")));
  RunResult r = RunIn(s, MoxtaxBin(), "moxtax", {"e", "arc", "*"});
  EXPECT_EQ(After(r.out, MoxtaxBanner()),
            "Scanning arc.mox (distributed) : \n"
            "  Extracting 1.tmp ...Error: Cannot open 1.tmp for write\ndone\n"
            "  Extracting after ...done\n");
  EXPECT_EQ(s.Read("after"), "two");
  std::vector<std::string> left = {"after", "arc.mox"};
  EXPECT_EQ(s.Files(), left);

  Scratch t;
  t.Write("arc.mox", Distributed(StoredMember("0.tmp", "zero")));
  r = RunIn(t, MoxtaxBin(), "moxtax", {"e", "arc", "*"});
  EXPECT_EQ(After(r.out, MoxtaxBanner()),
            "Scanning arc.mox (distributed) : \n"
            "  Extracting 0.tmp ...Error: Cannot open 0.tmp for write\ndone\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(t.Files(), std::vector<std::string>{"arc.mox"});
}

// A member whose file is the archive itself: the walk reads a copy of the body
// then, so the member replaces the archive as it always did and the members
// after it still come out; a link named as a member and leading to the archive
// is replaced, never written through.
TEST(ArchiveExtract, MembersWhoseFileIsTheArchive) {
  Scratch s;
  s.Write("arc.mox", Distributed(StoredMember("first", "1") + StoredMember("arc.mox", "inner") +
                                 StoredMember("last", "3")));
  RunResult r = RunIn(s, MoxtaxBin(), "moxtax", {"e", "arc", "*"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(s.Read("arc.mox"), "inner");
  EXPECT_EQ(s.Read("last"), "3");
  std::vector<std::string> left = {"arc.mox", "first", "last"};
  EXPECT_EQ(s.Files(), left);

  SKIP_IN_WINDOWS_MODE("symbolic links");
  Scratch t;
  const std::string arc = Distributed(StoredMember("link", "new") + StoredMember("last", "3"));
  t.Write("arc.mox", arc);
  ASSERT_EQ(symlink("arc.mox", t.Path("link").c_str()), 0);
  r = RunIn(t, MoxtaxBin(), "moxtax", {"e", "arc", "*"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(t.Read("arc.mox"), arc);
  EXPECT_EQ(t.Read("link"), "new");
  struct stat st;
  ASSERT_EQ(lstat(t.Path("link").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

TEST(ArchiveExtract, MemberNamesCannotLeaveTheDirectory) {
  Scratch s;
  s.Write("arc.mox", Distributed(StoredMember("sub/../../up.txt", "x") +
                                 StoredMember("C:\\DOS\\cfg.sys", "y")));
  RunResult r = RunIn(s, MoxtaxBin(), "moxtax", {"e", "arc", "*"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(s.Read("up.txt"), "x");
  EXPECT_EQ(s.Read("cfg.sys"), "y");
  std::vector<std::string> left = {"arc.mox", "cfg.sys", "up.txt"};
  EXPECT_EQ(s.Files(), left);
}

}  // namespace

namespace {

// An archive whose signature a profile claims goes to that archiver: E and V
// pass the first pattern, T always "*.*", and the archive name as found.
TEST(ArchiveExtract, GatewayTakesOverClaimedArchives) {
  SKIP_IN_WINDOWS_MODE("the template is POSIX shell; see GatewayWindows");
  Scratch s;
  RunOptions cp;
  cp.program = "/bin/cp";
  cp.args = {MoxtaBin(), s.Path("moxta")};
  ASSERT_EQ(RunProgram(cp).status, 0);
  s.Write("moxta.ini",
          "[archiver]\nnumber=1\n"
          "[archiver1]\nname=ECHO\n_verify=1\n_vaddr0=0\n_vdata0=0x4D\n"
          "expand=echo expand @a '@f' >> log\nview=echo view @a '@f' >> log\n"
          "test=echo test @a '@f' >> log\n");
  s.Write("arc.mox", Distributed(StoredMember("a.txt", "alpha")));
  RunOptions opts = OptionsIn(s, s.Path("moxta"), "", {});
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"e", "arc", "*.TXT", "b"}, {"v", "arc"}, {"t", "arc", "x"}}) {
    opts.args = args;
    RunResult r = RunProgram(opts);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("Scanning"), std::string::npos) << r.out;
  }
  EXPECT_EQ(s.Read("log"), "expand arc.mox *.TXT\nview arc.mox *.*\ntest arc.mox *.*\n");
  EXPECT_FALSE(s.Exists("a.txt"));
  EXPECT_FALSE(s.Exists("0.tmp"));
}

}  // namespace
