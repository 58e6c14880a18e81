// SPDX-License-Identifier: MIT
#include "methods/item_pipe.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "methods/lzhuf.h"
#include "methods/registry.h"
#include "methods/sixpack.h"
#include "tests/support/streams.h"

using namespace moxta;

namespace {

struct Recorder {
  std::vector<uint32_t> seen;
  size_t fail_at = SIZE_MAX;  // the item whose output fails
};

size_t Record(void* output, const uint32_t* items, size_t count) {
  Recorder& r = *static_cast<Recorder*>(output);
  for (size_t i = 0; i < count; ++i) {
    if (r.seen.size() == r.fail_at) return i;
    r.seen.push_back(items[i]);
  }
  return count;
}

// The items reach the worker in order, blocks and a part block alike; after a
// failed one nothing more is applied, and the failed item's number comes back.
TEST(ItemPipe, AppliesItemsInOrderUntilTheOutputFails) {
  for (size_t n : {size_t{0}, size_t{5}, kPipeBlock, 3 * kPipeSlots * kPipeBlock + 17}) {
    for (size_t fail_at : {SIZE_MAX, size_t{0}, kPipeBlock + 3, 2 * kPipeSlots * kPipeBlock}) {
      Recorder r;
      r.fail_at = fail_at;
      ItemPipe* p = OpenItemPipe(Record, &r);
      ASSERT_NE(p, nullptr);
      for (size_t i = 0; i < n; ++i) PutItem(p, static_cast<uint32_t>(i * 7));
      const uint64_t failed = CloseItemPipe(p);
      const size_t applied = std::min(n, fail_at);
      EXPECT_EQ(failed, fail_at < n ? fail_at : kNoItem) << n << " " << fail_at;
      ASSERT_EQ(r.seen.size(), applied) << n << " " << fail_at;
      for (size_t i = 0; i < applied; ++i) ASSERT_EQ(r.seen[i], i * 7) << i;
    }
  }
}

// ---- Expansions with and without the pipe ----------------------------------------

struct Expanded {
  CodecStatus status;
  std::string out;
};

// Expands `stream` with method `id` from a file (piped when threads allow) or
// from memory, into a sink that takes at most `limit` bytes.
Expanded Expand(MethodId id, const std::string& stream, bool from_file, size_t limit) {
  CodecCall call = CallFor(id);
  if (id == 1) LzhufResetTables(call);
  MemoryFile source{stream};  // no file: an expansion from it never pipes
  FILE* src = from_file ? StreamWith(stream) : OpenMemoryFile(&source, "r");
  MemoryFile sink;
  sink.limit = limit;
  FILE* dst = OpenMemoryFile(&sink, "w");
  const CodecStatus status =
      (id == 0 ? SixPackExpandStream : LzhufExpandStream)(call, src, dst);
  fclose(src);
  fclose(dst);
  return {status, sink.data};
}

std::string Compress(MethodId id, const std::string& plain) {
  CodecCall call = CallFor(id);
  if (id == 1) LzhufResetTables(call);
  FILE* src = StreamWith(plain);
  FILE* dst = tmpfile();
  EXPECT_EQ((id == 0 ? SixPackCompressStream : LzhufCompressStream)(call, src, dst),
            CodecStatus::kOk);
  std::string stream = StreamBytes(dst);
  fclose(src);
  fclose(dst);
  return stream;
}

// Random bytes (their stream passes 1 MiB) with stretches of text between.
std::string Mixed() {
  std::string s;
  uint32_t x = 3;
  while (s.size() < 1600000) {
    for (int i = 0; i < 20000; ++i) s += static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
    for (int i = 0; i < 300; ++i) s += "the pipe of items, ";
  }
  return s;
}

// A large stream expanded by two threads gives what one thread gives: the same
// bytes and status for a sound stream, for cut and damaged ones, and when the
// output fails part way.
TEST(ItemPipe, ExpansionsGiveWhatTheyGiveInOrder) {
  const std::string plain = Mixed();
  for (MethodId id : {MethodId{0}, MethodId{1}}) {
    const std::string sound = Compress(id, plain);
    ASSERT_GT(sound.size(), static_cast<size_t>(kPipeFrom));
    std::string damaged = sound;
    for (size_t at = 300000; at < damaged.size(); at += 250000) damaged[at] ^= 0x5A;
    const std::pair<const char*, std::string> streams[] = {
        {"sound", sound},
        {"cut", sound.substr(0, sound.size() - 100000)},
        {"damaged", damaged},
    };
    for (const auto& s : streams) {
      // Limits on the codecs' 64 KiB writes: what stdio leaves of a write that
      // failed part way is its own affair.
      for (size_t limit : {SIZE_MAX, size_t{65536} * 9, size_t{65536} * 15}) {
        SCOPED_TRACE(std::string(id == 0 ? "SixPack " : "LZHUF ") + s.first + " into " +
                     std::to_string(limit));
        const Expanded in_order = Expand(id, s.second, false, limit);
        const Expanded piped = Expand(id, s.second, true, limit);
        EXPECT_EQ(piped.status, in_order.status);
        EXPECT_EQ(piped.out.size(), in_order.out.size());
        EXPECT_TRUE(piped.out == in_order.out);
        if (s.second == sound && limit == SIZE_MAX) {
          EXPECT_TRUE(piped.out == plain);
        }
      }
    }
  }
}

}  // namespace
