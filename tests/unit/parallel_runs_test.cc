// SPDX-License-Identifier: MIT
#include "methods/parallel_runs.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <string>

#include "tests/support/streams.h"
#include "tests/unit/runlength_test_util.h"

using namespace moxta;

namespace {

using runlength_test::ModelRuns;

constexpr size_t kChunk = 65536;  // the chunk size of the parallel pass

std::string CompressInParallel(const RunFormat& f, const std::string& input) {
  FILE* in = tmpfile();
  FILE* out = tmpfile();
  fwrite(input.data(), 1, input.size(), in);
  rewind(in);
  std::string coded;
  {
    ByteWriter w(out);
    EXPECT_TRUE(CompressRunsInParallel(f, in, w));
  }
  rewind(out);
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, out)) > 0) coded.append(buf, n);
  fclose(in);
  fclose(out);
  return coded;
}

TEST(ParallelRuns, ChunksStitchToTheSequentialStream) {
  // Runs that end, start or go on at chunk borders, chunks that are one run,
  // escapes right at a border, in both formats.
  std::string noise;
  uint32_t s = 7;
  while (noise.size() < 3 * kChunk) {
    s = s * 1103515245u + 12345u;
    noise += static_cast<char>((s >> 16) % 5 == 0 ? 0 : (s >> 16) % 7 + 'a');
  }
  struct Case {
    const char* name;
    std::string input;
  };
  const Case cases[] = {
      {"empty", ""},
      {"one byte", "x"},
      {"noise", noise},
      {"run over a border", noise.substr(0, kChunk - 100) + std::string(300, 'q') + noise},
      {"run ending at a border", noise.substr(0, kChunk - 100) + std::string(100, 'q') + noise},
      {"run starting at a border", noise.substr(0, kChunk) + std::string(500, 'q') + noise},
      {"chunks of one run", noise.substr(0, 1000) + std::string(3 * kChunk + 17, 'q') + "zz"},
      {"escape runs across borders", std::string(kChunk - 1, 'a') + std::string(kChunk + 2, '\0') +
                                         "b" + std::string(2, '\0')},
      {"only zeros", std::string(2 * kChunk + 1, '\0')},
  };
  const RunFormat formats[] = {{0x00, 255, 256}, {'q', 254, 'q'}, {'a', 254, 'a'}};
  for (const RunFormat& f : formats) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " escape " + std::to_string(f.escape));
      EXPECT_TRUE(CompressInParallel(f, c.input) ==
                  ModelRuns(c.input, f.escape, static_cast<int>(f.max_run),
                            static_cast<int>(f.shift_from)));
    }
  }
}

TEST(ParallelRuns, CountsEveryByteOfTheFile) {
  std::string input;
  for (uint32_t i = 0; input.size() < 3 * kChunk + 5; ++i) input += static_cast<char>(i * i % 251);
  FILE* in = tmpfile();
  fwrite(input.data(), 1, input.size(), in);
  fflush(in);
  uint32_t counts[256] = {};
  ASSERT_TRUE(CountBytesInParallel(in, counts));
  uint32_t expected[256] = {};
  for (unsigned char c : input) ++expected[c];
  for (int v = 0; v < 256; ++v) EXPECT_EQ(counts[v], expected[v]) << v;
  fclose(in);
}

struct Expanded {
  std::string out;
  RunExpansion x;
};

// Expands `stream` after a lead byte (the stream need not begin at the file's
// start), in parallel or in order.
Expanded Expand(const RunFormat& f, const std::string& stream, bool parallel) {
  FILE* in = StreamWith("L" + stream);
  FILE* out = tmpfile();
  fseek(in, 1, SEEK_SET);
  Expanded e;
  {
    ByteWriter w(out);
    if (parallel) {
      e.x = ExpandRunsInParallel(f, in, w);
    } else {
      ByteReader r(in);
      e.x = ExpandRuns(f, r, w);
    }
  }
  e.out = StreamBytes(out);
  fclose(in);
  fclose(out);
  return e;
}

TEST(ParallelRuns, ExpandsAsInOrder) {
  // Streams where an item's start is easy to find, where there is none for a
  // long stretch (runs of the escape, records back to back), where a chunk
  // expands far beyond what a worker holds, and streams that end inside an item.
  std::mt19937 rng(5);
  auto noise = [&](size_t n, int escape_in) {
    std::string b;
    for (size_t i = 0; i < n; ++i) b += static_cast<char>(rng() % escape_in == 0 ? 0 : rng() % 256);
    return b;
  };
  std::string records;  // 00 ff 41 42: 256 bytes from every four
  for (size_t i = 0; records.size() < 3 * kChunk; ++i) records += std::string("\0\xff\x41\x42", 4);
  std::string escapes;  // 00 00 00 ff 00 ..., no three bytes in a row free of it
  for (size_t i = 0; escapes.size() < 2 * kChunk; ++i) escapes += i % 3 ? std::string(2, '\0') : std::string("\0\x05\0", 3);
  const std::string mixed = noise(kChunk, 9);
  const std::string cases[] = {
      noise(5 * kChunk + 123, 7),
      noise(3 * kChunk, 2),
      mixed + escapes + mixed + escapes.substr(1) + mixed,
      records + mixed,
      mixed + records.substr(0, kChunk + 2) + mixed + std::string(1, '\0'),
      noise(2 * kChunk + 7, 7) + std::string("\0\x09", 2),
      noise(2 * kChunk + 7, 7) + std::string(1, '\0'),
      mixed + escapes + std::string(1, '\0'),
  };
  const RunFormat formats[] = {{0x00, 255, 256}, {0x00, 254, 0}};
  for (const RunFormat& f : formats) {
    for (size_t c = 0; c < sizeof cases / sizeof cases[0]; ++c) {
      SCOPED_TRACE("case " + std::to_string(c) + " shift " + std::to_string(f.shift_from));
      const Expanded one = Expand(f, cases[c], false);
      const Expanded many = Expand(f, cases[c], true);
      EXPECT_EQ(many.x.cut, one.x.cut);
      EXPECT_TRUE(many.x.written);
      EXPECT_EQ(many.out.size(), one.out.size());
      EXPECT_TRUE(many.out == one.out);
    }
  }
}

}  // namespace
