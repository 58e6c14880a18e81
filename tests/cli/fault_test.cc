// SPDX-License-Identifier: MIT
// Write failures injected into every kind of update: the file-size limit of the
// process is swept from small to just under the size the update needs, so that
// writing fails at many points (the temporary files, the new archive, the
// append). Whatever fails, the previous archive must stay byte for byte, or the
// update must have completed; a failure is reported with an "Error: " line and
// status 1, and no temporary file stays behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "tests/cli/archive_util.h"
#include "tests/cli/programs.h"

namespace {

using namespace archive_test;

// Standard output is a file too, and the limit cuts it: the sweep starts above
// the length of anything these runs print.
constexpr long kSmallestLimit = 1024;
constexpr int kSweepPoints = 32;

// Each update adds one file, so that it either completes or leaves the archive
// as it was (a file the add loop could not add is left out, the others stay).
struct Update {
  const char* what;
  std::vector<std::vector<std::string>> setup;  // commands that make the archive
  std::vector<std::string> update;              // the command that fails
};

// Bytes no codec can shrink.
std::string Noise(size_t n) {
  std::string s(n, '\0');
  uint32_t x = 2463534242u;
  for (char& c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

// With incompressible data and a comment, the new archive is the largest file a
// solid update writes (larger than the inner library and its compressed form),
// so that some limits fail only its final write.
std::map<std::string, std::string> SourceFiles() {
  return {
      {"a.txt", Text(200)},
      {"big", Noise(6000)},
      {"note", Text(400)},
  };
}

RunResult Moxta(const Scratch& s, const std::vector<std::string>& args, long limit = -1) {
  RunOptions opts = OptionsIn(s, MoxtaBin(), "moxta", args);
  opts.file_size_limit = limit;
  return RunProgram(opts);
}

// The directory the update starts from: the source files and the archive the
// setup commands made.
std::map<std::string, std::string> Prepare(const Update& u) {
  Scratch s;
  for (const auto& f : SourceFiles()) s.Write(f.first, f.second);
  for (const auto& args : u.setup) {
    RunResult r = Moxta(s, args);
    EXPECT_EQ(r.status, 0) << r.out;
  }
  std::map<std::string, std::string> files;
  for (const std::string& f : s.Files()) files[f] = s.Read(f);
  return files;
}

void Restore(const Scratch& s, const std::map<std::string, std::string>& files) {
  for (const auto& f : files) s.Write(f.first, f.second);
}

// Extracts `archive` in a fresh directory and compares every member with its
// source file; returns the member names.
std::set<std::string> ExtractAndCompare(const std::string& archive) {
  Scratch x;
  x.Write("arc.mox", archive);
  RunResult r = Moxta(x, {"e", "arc"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("Error"), std::string::npos) << r.out;
  std::set<std::string> names;
  const auto sources = SourceFiles();
  for (const std::string& f : x.Files()) {
    if (f == "arc.mox") continue;
    names.insert(f);
    auto src = sources.find(f);
    EXPECT_TRUE(src != sources.end() && x.Read(f) == src->second) << f << " differs";
  }
  return names;
}

void SweepWriteFailures(const Update& u) {
  SCOPED_TRACE(u.what);
  // The archive before and after an update that nothing disturbs.
  const std::map<std::string, std::string> start = Prepare(u);
  ASSERT_EQ(start.count("arc.mox"), 1u);
  const std::string before = start.at("arc.mox");
  std::string after;
  {
    Scratch s;
    Restore(s, start);
    RunResult r = Moxta(s, u.update);
    ASSERT_EQ(r.status, 0) << r.out;
    after = s.Read("arc.mox");
  }
  ASSERT_NE(before, after);
  const std::set<std::string> members = ExtractAndCompare(after);

  // The largest file the update writes is the new archive, the inner library or
  // a compressed temporary file: all of them stay below the sources together
  // with their records and the archive itself.
  long largest = static_cast<long>(after.size());
  for (const auto& f : SourceFiles()) largest += static_cast<long>(f.second.size()) + 124;
  std::set<long> limits = {static_cast<long>(after.size()) - 1,
                           static_cast<long>(before.size()) - 1,
                           static_cast<long>(before.size())};
  for (int i = 0; i <= kSweepPoints; ++i) {
    limits.insert(kSmallestLimit + (largest - kSmallestLimit) * i / kSweepPoints);
  }
  int completed = 0, failed = 0, archive_failed = 0;
  for (long limit : limits) {
    if (limit < kSmallestLimit) continue;
    SCOPED_TRACE("file size limit " + std::to_string(limit));
    Scratch s;
    Restore(s, start);
    const std::vector<std::string> files_before = s.Files();
    RunResult r = Moxta(s, u.update, limit);
    ASSERT_LT(r.status, 128) << "killed by a signal";
    const std::string now = s.Read("arc.mox");
    if (now == after && r.status == 0 && r.out.find("Error: ") == std::string::npos) {
      ++completed;
    } else {
      ++failed;
      EXPECT_TRUE(now == before) << "the previous archive was changed (" << now.size()
                                 << " bytes, was " << before.size() << ")\n"
                                 << r.out;
      // LZHUF keeps its own fatal line, which ends the process.
      const bool reported = r.out.find("Error: ") != std::string::npos ||
                            r.out.find("\nCan't write.\n") != std::string::npos;
      EXPECT_TRUE(reported) << r.out;
      if (r.out.find("Error: Cannot write arc.mox\n") != std::string::npos) ++archive_failed;
      EXPECT_EQ(r.status, 1) << r.out;
    }
    // No temporary file (N.tmp) and no half-made new archive stays behind.
    EXPECT_EQ(s.Files(), files_before) << r.out;
  }
  EXPECT_GT(failed, 0) << "no limit made the update fail";
  EXPECT_GT(completed, 0) << "no limit let the update complete";
  EXPECT_GT(archive_failed, 0) << "no limit made the writing of the archive itself fail";
  EXPECT_FALSE(members.empty());
}

class WriteFailuresPerMethod : public ::testing::TestWithParam<int> {};

TEST_P(WriteFailuresPerMethod, DistributedAddToAnExistingArchive) {
  SKIP_IN_WINDOWS_MODE(kNoFileSizeLimit);
  const std::string c = "-C" + std::to_string(GetParam());
  SweepWriteFailures(
      {"distributed add", {{"a", c, "arc", "a.txt"}}, {"a", c, "arc", "big"}});
}

TEST_P(WriteFailuresPerMethod, SolidUpdate) {
  SKIP_IN_WINDOWS_MODE(kNoFileSizeLimit);
  const std::string c = "-C" + std::to_string(GetParam());
  SweepWriteFailures({"solid update",
                      {{"a", "-S", c, "arc", "a.txt"}, {"z", "arc", "note"}},
                      {"a", "-S", c, "arc", "big"}});
}

// Test names show the method by its name.
std::string MethodName(const ::testing::TestParamInfo<int>& info) {
  static const char* const kNames[] = {"SixPack", "Lzhuf", "KezRle", "KezRle2"};
  return kNames[info.param];
}

INSTANTIATE_TEST_SUITE_P(Methods, WriteFailuresPerMethod, ::testing::Values(0, 1, 2, 3),
                         MethodName);

// The body checksum of an archive with a comment is refreshed after the append.
TEST(WriteFailures, DistributedAddToAnArchiveWithAComment) {
  SKIP_IN_WINDOWS_MODE(kNoFileSizeLimit);
  SweepWriteFailures({"distributed add, comment",
                      {{"a", "-C2", "arc", "a.txt"}, {"z", "arc", "note"}},
                      {"a", "-C2", "arc", "big"}});
}

TEST(WriteFailures, Comment) {
  SKIP_IN_WINDOWS_MODE(kNoFileSizeLimit);
  SweepWriteFailures({"comment on a distributed archive",
                      {{"a", "-C0", "arc", "a.txt", "big"}},
                      {"z", "arc", "note"}});
  SweepWriteFailures({"comment on a solid archive",
                      {{"a", "-S", "-C3", "arc", "a.txt", "big"}},
                      {"z", "arc", "note"}});
}

}  // namespace
