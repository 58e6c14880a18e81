// SPDX-License-Identifier: MIT
#include "platform/session.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "methods/lzhuf.h"
#include "methods/registry.h"
#include "platform/tempfiles.h"
#include "tests/support/harness.h"
#include "tests/unit/container_test_util.h"

using namespace moxta;

namespace {

// Compresses `plain` with LZHUF in the current session; returns the stream.
std::string PackLzhuf(const Scratch& s, const std::string& plain, const std::string& tag) {
  s.Write("in" + tag, plain);
  EXPECT_EQ(RunMethod(1, MethodDirection::kCompress, s.Path("in" + tag).c_str(), s.Path("out" + tag).c_str()),
            CodecStatus::kOk);
  return s.Read("out" + tag);
}

std::string Text(int seed, size_t n) {
  std::string t;
  uint32_t x = static_cast<uint32_t>(seed) * 2654435761u + 1;
  while (t.size() < n) {
    x = x * 1103515245u + 12345u;
    t += "word" + std::to_string((x >> 16) % 97) + (x % 5 == 0 ? "\n" : " ");
  }
  return t.substr(0, n);
}

TEST(Session, TemporaryNamesAreEachSessionsOwn) {
  Scratch s;
  container_test::InDir here(s.dir);
  Session a, b;
  std::string first_a, second_a, first_b;
  {
    SessionScope in(a);
    first_a = TakeTempName();
    second_a = TakeTempName();
  }
  {
    SessionScope in(b);
    first_b = TakeTempName();
    EXPECT_FALSE(IsTempName(first_a + "x"));
  }
  EXPECT_EQ(first_a, "0.tmp");
  EXPECT_EQ(second_a, "1.tmp");
  EXPECT_EQ(first_b, "0.tmp");  // b never saw a's counter
  SessionScope in(a);
  EXPECT_TRUE(IsTempName("1.tmp"));
}

// LZHUF's ring carries over from call to call within a session only: a fresh
// session compresses as a fresh process does, whatever another session did.
TEST(Session, LzhufHistoryStaysInItsSession) {
  Scratch s;
  const std::string plain = Text(3, 5000);
  std::string fresh, after_history, other_fresh;
  {
    Session a;
    SessionScope in(a);
    fresh = PackLzhuf(s, plain, "a");
  }
  Session b, c;
  {
    SessionScope in(b);
    PackLzhuf(s, Text(9, 20000), "b1");
    after_history = PackLzhuf(s, plain, "b2");
  }
  {
    SessionScope in(c);
    other_fresh = PackLzhuf(s, plain, "c");
  }
  EXPECT_EQ(other_fresh, fresh);
  // Within b, the next call still sees b's history (and expands anywhere).
  SessionScope in(b);
  s.Write("stream", after_history);
  EXPECT_EQ(RunMethod(1, MethodDirection::kExpand, s.Path("stream").c_str(), s.Path("back").c_str()),
            CodecStatus::kOk);
  EXPECT_EQ(s.Read("back"), plain);
}

// Sessions on several threads at once: each round trip comes back whole.
TEST(Session, ThreadsWithTheirOwnSessions) {
  Scratch s;
  std::vector<std::thread> threads;
  std::vector<int> ok(8, 0);
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&s, &ok, i] {
      Session session;
      SessionScope in(session);
      const std::string tag = std::to_string(i);
      const std::string plain = Text(i, 30000 + 1000 * i);
      s.Write("p" + tag, plain);
      const MethodId method = static_cast<MethodId>(i % 4);
      bool good = RunMethod(method, MethodDirection::kCompress, s.Path("p" + tag).c_str(),
                            s.Path("c" + tag).c_str()) == CodecStatus::kOk &&
                  RunMethod(method, MethodDirection::kExpand, s.Path("c" + tag).c_str(),
                            s.Path("x" + tag).c_str()) == CodecStatus::kOk;
      ok[i] = good && s.Read("x" + tag) == plain;
    });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(ok[i]) << i;
}

}  // namespace
