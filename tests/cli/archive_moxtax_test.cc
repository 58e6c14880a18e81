// SPDX-License-Identifier: MIT
// What sets the extraction-only edition apart: no writer and no gateway in the
// binary, and no configuration file read.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include "tests/cli/archive_util.h"
#include "tests/cli/programs.h"

namespace {

using namespace archive_test;

std::string FindOnPath(const std::string& program) {
  const char* path = getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

TEST(Moxtax, LinksNoWriterAndNoGateway) {
  std::string nm = FindOnPath("nm");
  if (nm.empty()) GTEST_SKIP() << "nm not found";
  RunOptions opts;
  opts.program = nm;
  opts.args = {MoxtaxBin()};
  RunResult r = RunProgram(opts);
  ASSERT_EQ(r.status, 0) << r.err;
  // The check means something only while the symbols are there to be seen.
  ASSERT_NE(r.out.find("ExtractMembers"), std::string::npos);
  ASSERT_NE(r.out.find("ListMembers"), std::string::npos);
  for (const char* name : {"BuildEntry", "AppendMember", "WriteSolidArchive",
                           "WriteDistributedHeader", "RewriteComment", "RefreshBodyChecksum",
                           "ExternalCompress", "ExternalExpand", "ExternalView", "ExternalTest",
                           "ReadConfigValue", "LoadArchiverTable", "RunCommandInterpreter"}) {
    EXPECT_EQ(r.out.find(name), std::string::npos) << name;
  }
}

// moxta.ini beside the program changes nothing: even a profile that claims every
// archive is never asked.
TEST(Moxtax, IgnoresAConfigurationBesideTheProgram) {
  Scratch s;
  RunOptions cp;
  cp.program = "/bin/cp";
  const std::string copy = s.Path("moxtax" + ExeSuffix());
  cp.args = {MoxtaxBin(), copy};
  ASSERT_EQ(RunProgram(cp).status, 0);
  s.Write("moxta.ini",
          "[archiver]\nnumber=1\ndefault=1\n"
          "[archiver1]\nname=ALL\nexpand=echo ran > ran\nview=echo ran > ran\n"
          "test=echo ran > ran\n");
  s.Write("foreign.zip", "PK\x03\x04 not a MOXTA archive, but long enough to read");
  s.Write("arc.mox", Distributed(StoredMember("m.txt", "member")));
  RunOptions opts = OptionsIn(s, copy, "", {"v", "foreign.zip"});
  RunResult r = RunProgram(opts);
  EXPECT_EQ(r.out, MoxtaxBanner() + "Error: File is not a MOXTA archive\n");
  EXPECT_EQ(r.status, 1);
  opts.args = {"e", "-d", "arc"};
  r = RunProgram(opts);
  EXPECT_EQ(r.out, MoxtaxBanner() + "Scanning arc.mox (distributed) : \n"
                                    "  Extracting m.txt ...done\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(s.Read("m.txt"), "member");
  EXPECT_FALSE(s.Exists("ran"));
}

// An existing file without an extension is used under its own name.
TEST(Moxtax, LibraryNameCompletion) {
  Scratch s;
  s.Write("DATA", Distributed(""));
  s.Write("arc.mox", Distributed(""));
  RunResult r = RunIn(s, MoxtaxBin(), "moxtax", {"t", "DATA"});
  EXPECT_EQ(r.out.substr(MoxtaxBanner().size(), 18), "Testing DATA : \n  ");
  r = RunIn(s, MoxtaxBin(), "moxtax", {"v", "arc"});
  EXPECT_EQ(r.out.substr(MoxtaxBanner().size(), 21), "Listing arc.mox : \n\n ");
  r = RunIn(s, MoxtaxBin(), "moxtax", {"v", "arc.zip"});
  EXPECT_EQ(r.out, MoxtaxBanner() + "Error: File unable to open, header not found\n");
}

}  // namespace
