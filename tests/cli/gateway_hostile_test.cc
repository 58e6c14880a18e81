// SPDX-License-Identifier: MIT
// Hostile file and archive names through the shipped examples/moxta.ini and the
// real zip, unzip and tar: no name runs code, none becomes an option of the
// tool, a name with blanks stays one name, and a value that could break out of
// the templates' quotes is refused before anything runs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "tests/cli/gateway_util.h"
#include "tests/cli/programs.h"

namespace {

using namespace gateway_test;
using Names = std::set<std::string>;

// Files in the working directory of every add. "my" and "file.txt" would show a
// split of "my file.txt"; the names beginning with "-" are options of the tools.
const char* const kHostileFiles[] = {
    "x$(touch PWNED).txt", "a;touch PWNED;.txt", "my file.txt", "my", "file.txt",
    "--pwn.txt",           "-dsub.txt",          "--checkpoint-action=exec=touch PWNED",
    "plain.dat"};

const char kPwned[] = "PWNED";
const char kQuoted[] = "o';touch PWNED;'";  // an archive name that can't be passed
const char kDollar[] = "x$(touch PWNED)";   // one that can

struct Profile {
  const char* name;  // for -P
  const char* ext;
  std::vector<const char*> tools;
  std::vector<std::string> list;  // the tool and options that list an archive's names
};

// True when an entry called `name` exists anywhere under `dir`.
bool AnyNamed(const std::string& dir, const std::string& name) {
  for (const std::string& e : ListDirectory(dir)) {
    if (e == name) return true;
    struct stat st;
    std::string path = dir + "/" + e;
    if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && AnyNamed(path, name)) return true;
  }
  return false;
}

std::string Refusal(const std::string& value) {
  return MoxtaBanner() + "Error: " + value + " cannot be passed to an external archiver\n";
}

// Skips the test unless every tool of `p` is installed.
bool Installed(const Profile& p) {
  for (const char* tool : p.tools) {
    if (FindOnPath(tool).empty()) return false;
  }
  return true;
}

Names Listing(const Example& g, const Profile& p, const std::string& archive) {
  std::vector<std::string> args(p.list.begin() + 1, p.list.end());
  args.push_back(archive);
  RunResult r = g.Tool(FindOnPath(p.list[0]), args);
  EXPECT_EQ(r.status, 0) << r.err;
  Names names;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) names.insert(line);
  return names;
}

void CheckAdds(const Profile& p) {
  const std::string arc = std::string("arc.") + p.ext;
  const std::string quoted_arc = kQuoted + std::string(".") + p.ext;
  const struct {
    std::string archive, pattern;
    int status;
    std::string refused;  // the value refused before the banner, if any
    Names stored;         // checked when the add succeeds
  } cases[] = {
      {arc, "x$(touch PWNED).txt", 0, "", {"x$(touch PWNED).txt"}},
      {arc, "a;touch PWNED;.txt", 0, "", {"a;touch PWNED;.txt"}},
      {arc, "my file.txt", 0, "", {"my file.txt"}},
      {arc, "--pwn.txt", 0, "", {"--pwn.txt"}},
      {arc, "--*", 0, "", {"--checkpoint-action=exec=touch PWNED", "--pwn.txt"}},
      {arc, "*.txt", 0, "",
       {"--pwn.txt", "-dsub.txt", "a;touch PWNED;.txt", "file.txt", "my file.txt",
        "x$(touch PWNED).txt"}},
      {arc, "*.none", 1, "", {}},  // matches nothing: the tool reports it
      {quoted_arc, "plain.dat", 1, quoted_arc, {}},
      {arc, "it's*", 1, "it's*", {}},
      {arc, "line\nfeed.txt", 1, "line\nfeed.txt", {}},
  };
  for (const auto& c : cases) {
    Example g;
    for (const char* f : kHostileFiles) g.File(f, std::string("data of ") + f + "\n");
    RunResult r = g.Run({"a", std::string("-P") + p.name, c.archive, c.pattern});
    EXPECT_EQ(r.status, c.status) << c.pattern << "\n" << r.out << r.err;
    if (!c.refused.empty()) {
      EXPECT_EQ(r.out, Refusal(c.refused)) << c.pattern;
      EXPECT_FALSE(g.s.Exists("work/" + c.archive)) << c.pattern;
    } else {
      EXPECT_EQ(r.out.rfind(MoxtaBanner() + kSpawn, 0), 0u) << r.out;
      if (c.status == 0) {
        EXPECT_EQ(Listing(g, p, c.archive), c.stored) << c.pattern;
      }
    }
    EXPECT_FALSE(AnyNamed(g.s.dir, kPwned)) << c.archive << " " << c.pattern;
  }
}

void CheckReads(const Profile& p, const std::vector<std::string>& make) {
  const std::string good = kDollar + std::string(".") + p.ext;
  const std::string quoted = kQuoted + std::string(".") + p.ext;
  Names all(std::begin(kHostileFiles), std::end(kHostileFiles));
  const struct {
    std::vector<std::string> args;
    int status;
    std::string refused;
    Names extracted;  // new entries in the working directory
  } cases[] = {
      {{"v", good}, 0, "", {}},
      {{"v", good, "it's"}, 0, "", {}},  // the listing template takes no @F
      {{"t", good}, 0, "", {}},
      {{"e", good, "my file.txt"}, 0, "", {"my file.txt"}},
      {{"e", good, "--pwn.txt"}, 0, "", {"--pwn.txt"}},
      {{"e", good, "-dsub.txt"}, 0, "", {"-dsub.txt"}},
      {{"e", good, "a;*"}, 0, "", {"a;touch PWNED;.txt"}},
      {{"e", good}, 0, "", all},
      {{"e", quoted}, 1, quoted, {}},
      {{"v", quoted}, 1, quoted, {}},
      {{"t", quoted}, 1, quoted, {}},
      {{"e", good, "it's"}, 1, "it's", {}},
  };
  for (const auto& c : cases) {
    Example g;
    for (const char* f : kHostileFiles) g.File(f, std::string("data of ") + f + "\n");
    std::vector<std::string> args(make.begin() + 1, make.end());
    args.push_back(good);
    args.push_back("--");
    args.insert(args.end(), std::begin(kHostileFiles), std::end(kHostileFiles));
    ASSERT_EQ(g.Tool(FindOnPath(make[0]), args).status, 0);
    for (const char* f : kHostileFiles) unlink(g.s.Path(std::string("work/") + f).c_str());
    g.File(quoted, g.s.Read("work/" + good));
    RunResult r = g.Run(c.args);
    EXPECT_EQ(r.status, c.status) << c.args.back() << "\n" << r.out << r.err;
    if (!c.refused.empty()) {
      EXPECT_EQ(r.out, Refusal(c.refused)) << c.args.back();
    } else {
      EXPECT_EQ(r.out.rfind(MoxtaBanner() + kSpawn, 0), 0u) << r.out;
    }
    if (c.args[0] == "v") {
      for (const char* f : {"my file.txt", "--checkpoint-action=exec=touch PWNED"}) {
        EXPECT_EQ(r.out.find(f) != std::string::npos, c.status == 0) << f;
      }
    }
    std::vector<std::string> left = ListDirectory(g.work);
    Names extracted(left.begin(), left.end());
    extracted.erase(good);
    extracted.erase(quoted);
    EXPECT_EQ(extracted, c.extracted) << c.args[0] << " " << c.args.back();
    for (const std::string& f : c.extracted) {
      EXPECT_EQ(g.s.Read("work/" + f), "data of " + f + "\n") << f;
    }
    EXPECT_FALSE(AnyNamed(g.s.dir, kPwned)) << c.args[0] << " " << c.args.back();
  }
}

const Profile kZip = {"zip", "zip", {"zip", "unzip"}, {"unzip", "-Z1"}};
const Profile kTgz = {"tgz", "tgz", {"tar", "gzip"}, {"tar", "--force-local", "-tzf"}};

TEST(GatewayHostileNames, ZipAdds) {
  SKIP_IN_WINDOWS_MODE(kShellOnly);
  if (!Installed(kZip)) GTEST_SKIP() << "zip or unzip is not installed";
  CheckAdds(kZip);
}

TEST(GatewayHostileNames, ZipReads) {
  SKIP_IN_WINDOWS_MODE(kShellOnly);
  if (!Installed(kZip)) GTEST_SKIP() << "zip or unzip is not installed";
  CheckReads(kZip, {"zip", "-q", "-nw"});
}

TEST(GatewayHostileNames, TgzAdds) {
  SKIP_IN_WINDOWS_MODE(kShellOnly);
  if (!Installed(kTgz)) GTEST_SKIP() << "tar or gzip is not installed";
  CheckAdds(kTgz);
}

TEST(GatewayHostileNames, TgzReads) {
  SKIP_IN_WINDOWS_MODE(kShellOnly);
  if (!Installed(kTgz)) GTEST_SKIP() << "tar or gzip is not installed";
  CheckReads(kTgz, {"tar", "--force-local", "-czf"});
}

}  // namespace
