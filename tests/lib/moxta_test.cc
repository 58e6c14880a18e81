// SPDX-License-Identifier: MIT
// The C interface of libmoxta, linked as the shared library alone: archives
// written and read through it, its errors, its silence, and sessions on several
// threads at once.
#include "lib/moxta.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/support/harness.h"

namespace {

// Owns one session for a scope, so it is freed on early returns too, such as a failed ASSERT or a
// thread that gives up. Pass `s` around, not the holder: a copy would free the same session twice.
// The tests close their archives before the holder goes.
struct SessionHolder {
  moxta_session* s = moxta_session_new();
  ~SessionHolder() { moxta_session_free(s); }
};

// Since 97 is prime, a seed that is not a multiple of it runs through all 97 numbers before
// repeating. Seed 3 gives 0, 3, 6 up to 96, then 2; different seeds give different texts.
std::string Lines(int seed, int n) {
  std::string t;
  for (int i = 0; i < n; ++i) t += "line " + std::to_string(i * seed % 97) + " of the text\n";
  return t;
}

// The C call takes an array of pointers. They point into the strings of `files`, which stay alive
// and unchanged until the call returns.
moxta_status Add(moxta_session* s, const std::string& archive,
                 const std::vector<std::string>& files, int solid, int method) {
  std::vector<const char*> paths;
  for (const std::string& f : files) paths.push_back(f.c_str());
  return moxta_add(s, archive.c_str(), paths.data(), paths.size(), solid, method);
}

// Copies the member into a string and returns the library's buffer through moxta_free. The check
// is an EXPECT because a fatal ASSERT cannot be used in a function that returns a value.
std::string Read(moxta_archive* a, size_t i) {
  unsigned char* data = nullptr;
  size_t size = 0;
  EXPECT_EQ(moxta_archive_read(a, i, &data, &size), MOXTA_OK);
  std::string out(reinterpret_cast<char*>(data), size);
  moxta_free(data);
  return out;
}

// Every method, both layouts: what goes in comes out, by read and by extract,
// with the members' records as stored; and nothing is printed.
TEST(Library, AddsListsReadsAndExtracts) {
  Scratch dir;
  dir.Write("a.txt", Lines(3, 200));
  // The length is given because the leading zero byte would otherwise end the literal at once.
  dir.Write("b.bin", std::string("\0\1\2\3", 4) + Lines(7, 50));
  for (int method = 0; method <= 3; ++method) {
    for (int solid = 0; solid <= 1; ++solid) {
      SessionHolder h;
      // Each combination has its own archive, such as m21.mox for method 2 solid; adding to a
      // shared one would upset the member count below.
      const std::string arc = dir.Path("m" + std::to_string(method) + std::to_string(solid) + ".mox");
      testing::internal::CaptureStdout();
      testing::internal::CaptureStderr();
      ASSERT_EQ(Add(h.s, arc, {dir.Path("a.txt"), dir.Path("b.bin")}, solid, method), MOXTA_OK);
      moxta_archive* a = nullptr;
      ASSERT_EQ(moxta_archive_open(h.s, arc.c_str(), &a), MOXTA_OK);
      EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
      EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
      EXPECT_EQ(moxta_archive_solid(a), solid);
      ASSERT_EQ(moxta_archive_count(a), 2u);
      moxta_member m;
      ASSERT_EQ(moxta_archive_member(a, 1, &m), MOXTA_OK);
      EXPECT_STREQ(m.name, "b.bin");
      // A solid archive reports no method per member (-1) but knows the size, equal to the stored
      // one. A distributed archive is the reverse: the method is known and the size is -1.
      EXPECT_EQ(m.method, solid ? -1 : method);
      EXPECT_TRUE(m.ext_crc_set && m.arc_crc_set);
      EXPECT_EQ(m.size, solid ? m.stored_size : -1);
      EXPECT_EQ(Read(a, 0), dir.Read("a.txt"));
      EXPECT_EQ(Read(a, 1), dir.Read("b.bin"));
      // Extraction needs a directory of its own, as `dir` already holds a b.bin that would satisfy
      // the comparison.
      Scratch out;
      EXPECT_EQ(moxta_archive_extract(a, 1, out.dir.c_str()), MOXTA_OK);
      EXPECT_EQ(out.Read("b.bin"), dir.Read("b.bin"));
      // Indexes start at 0, so 2 is one past the last member.
      EXPECT_EQ(moxta_archive_member(a, 2, &m), MOXTA_ERROR_ARGUMENT);
      moxta_archive_close(a);
    }
  }
}

TEST(Library, CommentsAndErrors) {
  Scratch dir;
  dir.Write("a.txt", "alpha\n");
  dir.Write("not.mox", "just some text, long enough for a header..........");
  SessionHolder h;
  const std::string arc = dir.Path("c.mox");
  ASSERT_EQ(Add(h.s, arc, {dir.Path("a.txt")}, 0, 2), MOXTA_OK);
  const std::string comment = "a comment\r\n\x1b[2J";
  ASSERT_EQ(moxta_set_comment(h.s, arc.c_str(), reinterpret_cast<const unsigned char*>(comment.data()),
                              comment.size()),
            MOXTA_OK);
  moxta_archive* a = nullptr;
  ASSERT_EQ(moxta_archive_open(h.s, arc.c_str(), &a), MOXTA_OK);
  size_t size = 0;
  // The size comes back separately, and the bytes are copied before the archive is closed. They
  // are not freed here, unlike the buffer from a read.
  const unsigned char* bytes = moxta_archive_comment(a, &size);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), size), comment);  // raw bytes
  EXPECT_EQ(Read(a, 0), "alpha\n");
  moxta_archive_close(a);

  // `a` still holds the pointer closed above, so the null check that follows proves that a failed
  // open resets it.
  EXPECT_EQ(moxta_archive_open(h.s, dir.Path("not.mox").c_str(), &a), MOXTA_ERROR_FORMAT);
  EXPECT_EQ(a, nullptr);
  EXPECT_STREQ(moxta_session_error(h.s), "Error: File is not a MOXTA archive");
  EXPECT_EQ(moxta_archive_open(h.s, dir.Path("absent.mox").c_str(), &a), MOXTA_ERROR_OPEN);
  // Method 4 is one past the highest that the tests add with, 3.
  EXPECT_EQ(Add(h.s, arc, {dir.Path("a.txt")}, 0, 4), MOXTA_ERROR_ARGUMENT);
  EXPECT_EQ(Add(h.s, arc, {dir.Path("missing")}, 0, 2), MOXTA_ERROR_OPEN);
  EXPECT_NE(std::string(moxta_session_error(h.s)).find("missing cannot be opened for read"),
            std::string::npos);
}

// A sink sees the lines the program would print; the session's temporary
// directory is gone once it is freed.
TEST(Library, SinkGetsTheLines) {
  Scratch dir;
  dir.Write("a.txt", "alpha\n");
  // Declared before the holder so that it is destroyed after the session, whose sink keeps a
  // pointer to it.
  std::string said;
  SessionHolder h;
  moxta_session_set_sink(
      h.s,
      [](void* user, moxta_level, const char* text) { *static_cast<std::string*>(user) += text; },
      &said);
  ASSERT_EQ(Add(h.s, dir.Path("s.mox"), {dir.Path("a.txt")}, 1, 2), MOXTA_OK);
  EXPECT_NE(said.find("Creating " + dir.Path("s.mox") + " (solid) : \n"), std::string::npos) << said;
  EXPECT_NE(said.find("  Solidated  "), std::string::npos);
}

// Progress comes per step, from 0 up to the step's total.
TEST(Library, ProgressReports) {
  Scratch dir;
  dir.Write("big.txt", Lines(5, 40000));
  struct Seen {
    int calls = 0;
    bool ordered = true;
    int64_t last = 0, most = 0;
  } seen;
  SessionHolder h;
  moxta_session_set_progress(
      h.s,
      [](void* user, const char*, int64_t done, int64_t total) {
        Seen* s = static_cast<Seen*>(user);
        ++s->calls;
        // A report of 0 starts a new step and may follow any value; otherwise the count must not
        // fall. So 0, 500, 900, 0, 300 is in order and 0, 500, 400 is not.
        if (done != 0 && done < s->last) s->ordered = false;
        // `done` is held to the total only when the total is above zero.
        if (total > 0 && done > total) s->ordered = false;
        s->last = done;
        if (done > s->most) s->most = done;
      },
      &seen);
  ASSERT_EQ(Add(h.s, dir.Path("p.mox"), {dir.Path("big.txt")}, 0, 0), MOXTA_OK);
  EXPECT_GT(seen.calls, 2);
  EXPECT_TRUE(seen.ordered);
  // The highest count over all steps is used because `last` starts again with each step.
  EXPECT_GE(seen.most, static_cast<int64_t>(dir.Read("big.txt").size()));
}

// Sessions on several threads at once, each with its own archive.
TEST(Library, SessionsOnThreads) {
  Scratch dir;
  std::vector<std::thread> threads;
  // Ints rather than bools: vector<bool> packs neighbours into shared words, so threads setting
  // different elements would race.
  std::vector<int> ok(6, 0);
  for (int i = 0; i < 6; ++i) {
    dir.Write("in" + std::to_string(i), Lines(i + 2, 3000));
    // `i` is captured by value because the loop goes on changing it. `dir` and `ok` can be
    // references, as the threads are joined before either goes out of scope.
    threads.emplace_back([&dir, &ok, i] {
      SessionHolder h;
      const std::string arc = dir.Path("t" + std::to_string(i) + ".mox");
      // An early return leaves ok[i] at 0, which the main thread reports after the joins. Odd
      // sessions are solid: i = 5 gives solid with method 1.
      if (Add(h.s, arc, {dir.Path("in" + std::to_string(i))}, i % 2, i % 4) != MOXTA_OK) return;
      moxta_archive* a = nullptr;
      if (moxta_archive_open(h.s, arc.c_str(), &a) != MOXTA_OK) return;
      unsigned char* data = nullptr;
      size_t size = 0;
      if (moxta_archive_read(a, 0, &data, &size) == MOXTA_OK) {
        ok[i] = std::string(reinterpret_cast<char*>(data), size) == Lines(i + 2, 3000);
      }
      moxta_free(data);
      moxta_archive_close(a);
    });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(ok[i]) << i;
}

// Sessions on threads at once, each with a file large enough for the codecs
// to share their work with the one pool (LZHUF's trees, SixPack's parse, the
// run-length blocks, the expansions' output): no session waits for another's
// work, and every file comes back whole.
TEST(Library, SessionsShareTheWorkers) {
  Scratch dir;
  std::string big;
  uint32_t x = 7;
  // Each pass adds 200 lines of text and 8000 pseudo-random bytes, until there are at least 2 MiB,
  // so that easy and hard stretches alternate. The line seeds stay within 2 to 90.
  while (big.size() < (size_t{2} << 20)) {
    big += Lines(static_cast<int>(big.size() % 89) + 2, 200);
    for (int i = 0; i < 8000; ++i) big += static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  }
  dir.Write("big", big);
  std::vector<std::thread> threads;
  std::vector<int> ok(8, 0);
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&dir, &ok, &big, i] {
      SessionHolder h;
      const std::string arc = dir.Path("s" + std::to_string(i) + ".mox");
      // The eight sessions cover each method in each layout once: 0 to 3 are distributed and 4 to
      // 7 solid, so i = 6 is solid with method 2. All read the same input, but archive and output
      // names differ by session.
      if (Add(h.s, arc, {dir.Path("big")}, i / 4, i % 4) != MOXTA_OK) return;
      moxta_archive* a = nullptr;
      if (moxta_archive_open(h.s, arc.c_str(), &a) != MOXTA_OK) return;
      const std::string out = dir.Path("out" + std::to_string(i));
      if (moxta_archive_extract_to(a, 0, out.c_str()) == MOXTA_OK) {
        ok[i] = dir.Read("out" + std::to_string(i)) == big;
      }
      moxta_archive_close(a);
    });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(ok[i]) << i;
}

}  // namespace
