// SPDX-License-Identifier: MIT
#include "methods/sixpack.h"
#include "methods/registry.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/harness.h"
#include "tests/support/streams.h"

using namespace moxta;

namespace {

// ---- A plain, slow coder written step by step from the stream rules ---------
// The codec under test is tuned (early exits, word compares, batched bits); this
// one does every step the long way, so that equal output shows the tuning kept
// the stream.
namespace plain {

constexpr int W = 21903;
const int kWidth[6] = {4, 6, 8, 10, 12, 14};

struct Ranges {
  int base[6], largest[6];
  Ranges() {
    int b = 0;
    for (int r = 0; r < 6; ++r) {
      base[r] = b;
      largest[r] = b + (1 << kWidth[r]) - 1;
      b += 1 << kWidth[r];
    }
  }
};

int16_t W16(int v) { return static_cast<int16_t>(v); }

struct Tree {
  int16_t left[629], right[629], parent[1258], count[1258];
  Tree() {
    for (int i = 1; i <= 628; ++i) left[i] = W16(2 * i), right[i] = W16(2 * i + 1);
    for (int i = 2; i <= 1257; ++i) parent[i] = W16(i / 2), count[i] = 1;
    count[1] = 0;
  }
  int Sib(int x, int u) const { return left[u] == x ? right[u] : left[u]; }
  void Propagate(int a, int b) {
    for (;;) {
      count[parent[a]] = W16(count[a] + count[b]);
      a = parent[a];
      if (a == 1) break;
      b = Sib(a, parent[a]);
    }
    if (count[1] == 2000)
      for (int i = 1; i <= 1257; ++i) count[i] = W16(count[i] >> 1);
  }
  void Update(int s) {
    int a = s + 629;
    count[a] = W16(count[a] + 1);
    if (parent[a] == 1) return;
    int ua = parent[a];
    Propagate(a, Sib(a, ua));
    do {
      int uua = parent[ua];
      int b = Sib(ua, uua);
      if (count[a] > count[b]) {
        if (left[uua] == b)
          left[uua] = W16(a);
        else
          right[uua] = W16(a);
        int c;
        if (left[ua] == a)
          left[ua] = W16(b), c = right[ua];
        else
          right[ua] = W16(b), c = left[ua];
        parent[b] = W16(ua);
        parent[a] = W16(uua);
        Propagate(b, c);
      }
      a = ua;
      ua = uua;
    } while (ua != 1);
  }
};

struct BitOut {
  std::string out;
  int byte = 0, n = 0;
  int32_t written = 0;
  void Put(int bit) {
    byte = (byte << 1) | bit;
    if (++n == 8) out += static_cast<char>(byte), byte = 0, n = 0, ++written;
  }
  void Finish() {
    if (n) out += static_cast<char>(byte << (8 - n)), ++written;
  }
};

std::string Compress(const std::string& src) {
  Ranges rg;
  Tree t;
  BitOut bits;
  std::vector<uint8_t> w(W, 0);
  std::vector<int16_t> head(16384, -1), tail(16384, -1), next(W, -1), prev(W, -1);
  size_t pos = 0;
  auto read = [&]() { return pos < src.size() ? static_cast<uint8_t>(src[pos++]) : -1; };
  auto code = [&](int s) {
    std::vector<int> path;
    for (int x = s + 629; x != 1; x = t.parent[x]) path.push_back(t.right[t.parent[x]] == x);
    for (size_t i = path.size(); i-- > 0;) bits.Put(path[i]);
    t.Update(s);
  };
  auto finish = [&]() {
    code(256);
    bits.Finish();
    return bits.out;
  };
  auto key = [&](int p) { return (w[p] ^ (w[(p + 1) % W] << 4) ^ (w[(p + 2) % W] << 8)) & 0x3FFF; };
  auto add = [&](int p) {
    int k = key(p);
    if (head[k] == -1) {
      tail[k] = W16(p);
      next[p] = -1;
    } else {
      next[p] = head[k];
      prev[head[k]] = W16(p);
    }
    prev[p] = -1;
    head[k] = W16(p);
  };
  auto remove_oldest = [&](int p) {
    int k = key(p);
    if (head[k] == -1) return;
    if (head[k] == tail[k]) {
      head[k] = -1;
    } else {
      tail[k] = prev[tail[k]];
      next[tail[k]] = -1;
    }
  };
  int32_t bytes_read = 0;
  int fill = 3, match_distance = 0;
  bool binary = false, near_copy = false, ended = false;
  for (int i = 0; i < 3; ++i) {
    int b = read();
    if (b < 0) return finish();
    code(b);
    ++bytes_read;
    w[i] = static_cast<uint8_t>(b);
  }
  for (int i = 0; i < 64; ++i) {
    int b = read();
    if (b < 0) {
      ended = true;
      break;
    }
    w[fill++] = static_cast<uint8_t>(b);
    ++bytes_read;
    if (b > 127) binary = true;
  }
  {
    int i = 0, total = 0;
    for (int j = 1; j <= 66; ++j) {
      if (w[j - 1] == 10) {
        for (int k = 0; j + k < W && w[i + k] == w[j + k]; ++k) ++total;
        i = j;
      }
    }
    near_copy = total > 16;
  }
  auto search = [&](int n, int limit) {
    if (n == W) n = 0;
    int best = 0, visited = 0;
    for (int e = head[key(n)]; e != -1; e = next[e]) {
      if (++visited > limit) break;
      if (w[(n + best) % W] != w[(e + best) % W]) continue;
      int i = n, j = e, len = 0;
      while (w[i] == w[j] && len < 64 && j != n && i != fill)
        ++len, i = (i + 1) % W, j = (j + 1) % W;
      int distance = (n - e + W) % W - len;
      if (near_copy && distance > 15) break;
      if (len > best && distance <= 21839 && (len > 3 || distance <= (binary ? 5455 : 1359))) {
        best = len;
        match_distance = distance;
      }
    }
    return best;
  };
  int n = 3, a = 0, remaining = 0;
  bool copying = false, full = false;
  while (n != fill) {
    if (near_copy && bytes_read % 64 == 0 && bytes_read / bits.written < 2) near_copy = false;
    if (full) remove_oldest(fill);
    add(a);
    if (copying) {
      if (--remaining == 1) copying = false;
    } else {
      int next_len = search(n + 1, binary ? 20 : 50);
      int len = search(n, binary ? 200 : 1000);
      if (len >= 3 && len >= next_len) {
        copying = true;
        remaining = len;
        int r = 0;
        while (rg.largest[r] < match_distance) ++r;
        code(254 + len + 62 * r);
        for (int k = 0; k < kWidth[r]; ++k) bits.Put(((match_distance - rg.base[r]) >> k) & 1);
      } else {
        code(w[n]);
      }
    }
    n = (n + 1) % W;
    a = (a + 1) % W;
    if (!ended) {
      int b = read();
      if (b >= 0) {
        w[fill++] = static_cast<uint8_t>(b);
        ++bytes_read;
      } else {
        ended = true;
        full = false;
      }
      if (fill == W) fill = 0, full = true;
    }
  }
  return finish();
}

// One decoded item: where in the output it starts, its symbol, a copy's distance.
struct Item {
  size_t at;
  int symbol;
  int distance;
  bool IsCopy() const { return symbol > 256; }
  int Length() const { return symbol - 254 - 62 * ((symbol - 257) / 62); }
};

struct Expanded {
  std::string out;
  std::vector<Item> items;
  bool truncated = false;
};

Expanded Expand(const std::string& src) {
  Ranges rg;
  Tree t;
  Expanded x;
  std::vector<uint8_t> w(W, 0);
  size_t pos = 0;
  int byte = 0, left = 0;
  auto bit = [&]() {
    if (left == 0) {
      if (pos >= src.size()) return -1;
      byte = static_cast<uint8_t>(src[pos++]);
      left = 8;
    }
    --left;
    return (byte >> left) & 1;
  };
  int p = 0;
  for (;;) {
    int node = 1;
    while (node <= 628) {
      int b = bit();
      if (b < 0) return x.truncated = true, x;
      node = b ? t.right[node] : t.left[node];
    }
    int s = node - 629;
    t.Update(s);
    Item item{x.out.size(), s, 0};
    if (s == 256) {
      x.items.push_back(item);
      return x;
    }
    if (s < 256) {
      x.out += static_cast<char>(s);
      w[p] = static_cast<uint8_t>(s);
      p = (p + 1) % W;
    } else {
      int r = (s - 257) / 62, len = s - 254 - 62 * r, field = 0;
      for (int k = 0; k < kWidth[r]; ++k) {
        int b = bit();
        if (b < 0) return x.truncated = true, x;
        field |= b << k;
      }
      item.distance = field + rg.base[r];
      int k = p - (field + len + rg.base[r]);
      if (k < 0) k += W;
      for (int i = 0; i < len; ++i) {
        x.out += static_cast<char>(w[k]);
        w[p] = w[k];
        p = (p + 1) % W;
        k = (k + 1) % W;
      }
    }
    x.items.push_back(item);
  }
}

}  // namespace plain

// ---- Running the codec under test on strings ------------------------------

CodecStatus RunPass(bool compress, const std::string& in, std::string* out) {
  FILE* src = StreamWith(in);
  FILE* dst = tmpfile();
  CodecCall call;
  CodecStatus status =
      compress ? SixPackCompressStream(call, src, dst) : SixPackExpandStream(call, src, dst);
  *out = StreamBytes(dst);
  fclose(src);
  fclose(dst);
  return status;
}

std::string Pack(const std::string& in) {
  std::string out;
  EXPECT_EQ(RunPass(true, in, &out), CodecStatus::kOk);
  return out;
}

std::string Unpack(const std::string& in) {
  std::string out;
  EXPECT_EQ(RunPass(false, in, &out), CodecStatus::kOk);
  return out;
}

// ---- Inputs -----------------------------------------------------------------

struct Rng {
  uint64_t s;
  uint32_t Next() {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(s >> 33);
  }
};

// Lines of words from a small vocabulary: many repeats at every distance.
std::string Prose(size_t size, uint64_t seed) {
  static const char* kWords[] = {"the",      "archive",  "window", "of",      "a",      "member",
                                 "is",       "copied",   "into",   "library", "solid",  "and",
                                 "checksum", "tree",     "count",  "byte",    "stream", "to",
                                 "when",     "distance", "with",   "file"};
  Rng rng{seed};
  std::string s;
  while (s.size() < size) {
    int words = 4 + rng.Next() % 9;
    for (int i = 0; i < words; ++i) {
      if (i) s += ' ';
      s += kWords[rng.Next() % (sizeof kWords / sizeof *kWords)];
      if (rng.Next() % 7 == 0) s += std::to_string(rng.Next() % 1000);
    }
    s += ".\n";
  }
  s.resize(size);
  return s;
}

// Records that differ only in a few digits.
std::string Records(size_t size) {
  std::string s;
  for (int i = 0; s.size() < size; ++i) {
    char line[64];
    snprintf(line, sizeof line, "record %05d: status ok, value=%d\n", i, (i * 37) % 101);
    s += line;
  }
  s.resize(size);
  return s;
}

// Random bytes with repeated chunks, some near and some far.
std::string Binary(size_t size, uint64_t seed) {
  Rng rng{seed};
  std::string s;
  while (s.size() < size) {
    uint32_t kind = rng.Next() % 4;
    size_t len = 4 + rng.Next() % 90;
    if (kind == 0 || s.size() < 200) {
      for (size_t i = 0; i < len; ++i) s += static_cast<char>(rng.Next());
    } else {
      size_t back = 1 + rng.Next() % (kind == 1 ? 100 : s.size() < 30000 ? s.size() : 30000);
      if (back > s.size()) back = s.size();
      size_t from = s.size() - back;
      for (size_t i = 0; i < len; ++i) s += s[from + i];
    }
  }
  s.resize(size);
  return s;
}

// A three-byte key every five bytes, each followed by two of four letters: chains
// far longer than the walks, with the longest repeat anywhere along them.
std::string LongChains(size_t size, const std::string& key, uint64_t seed) {
  Rng rng{seed};
  std::string s;
  while (s.size() < size) {
    s += key;
    s += "abcd"[rng.Next() % 4];
    s += "abcd"[rng.Next() % 4];
  }
  s.resize(size);
  return s;
}

std::string AllByteValues() {
  std::string s;
  for (int round = 0; round < 3; ++round)
    for (int v = 0; v < 256; ++v) s += static_cast<char>(round == 1 ? 255 - v : v);
  return s;
}

std::string Bytes(std::initializer_list<int> v) {
  std::string s;
  for (int b : v) s += static_cast<char>(b);
  return s;
}

// ---- Tests ------------------------------------------------------------------

TEST(SixPack, WorkedExamples) {
  EXPECT_EQ(Pack(""), Bytes({0xBA, 0x80}));
  EXPECT_EQ(Pack("a"), Bytes({0x6B, 0x2E, 0xA0}));
  EXPECT_EQ(Unpack(Bytes({0xBA, 0x80})), "");
  EXPECT_EQ(Unpack(Bytes({0x6B, 0x2E, 0xA0})), "a");
}

TEST(SixPack, OneToThreeBytesAreLiteralsAndTheEnd) {
  for (const std::string& in :
       {std::string("a"), std::string("ab"), std::string("aaa"), Bytes({0, 255, 128})}) {
    std::string packed = Pack(in);
    plain::Expanded x = plain::Expand(packed);
    ASSERT_FALSE(x.truncated);
    ASSERT_EQ(x.items.size(), in.size() + 1);
    for (size_t i = 0; i < in.size(); ++i)
      EXPECT_EQ(x.items[i].symbol, static_cast<uint8_t>(in[i]));
    EXPECT_EQ(x.items.back().symbol, 256);
    EXPECT_EQ(packed, plain::Compress(in));
  }
}

TEST(SixPack, SameStreamAsThePlainCoderAndRoundTrips) {
  struct Case {
    const char* name;
    std::string input;
  };
  std::string runs =
      std::string(20000, 'x') + std::string(300, '\0') + "ab" + std::string(3000, 'y');
  std::string wide = Prose(60000, 7);
  wide += std::string(wide.rbegin(), wide.rend());  // repeats beyond the window's reach
  std::string alike;
  for (int i = 0; i < 4; ++i) alike += "the same line of text\n";
  const Case cases[] = {
      {"four bytes", "abca"},
      {"67 bytes", Prose(67, 1)},
      {"68 bytes", Prose(68, 1)},
      {"text a window and a half", Prose(33000, 2)},
      // Short input goes whole into a ring of one or two blocks: at and around
      // their ends (a key needs two bytes past its position).
      {"one block", Prose(16384, 14)},
      {"one block and two bytes", Binary(16386, 15)},
      {"two blocks less one", Prose(32767, 16)},
      {"two blocks and one", LongChains(32769, "abc", 17)},
      {"text, long (counts halve many times)", Prose(300000, 3)},
      {"text mirrored", wide},
      {"records", Records(120000)},
      {"binary", Binary(150000, 4)},
      {"runs", runs},
      {"all byte values", AllByteValues()},
      {"binary start, text after", Binary(500, 5) + Prose(40000, 6)},
      {"long chains, text", LongChains(60000, "xyz", 8)},
      {"long chains, binary", Bytes({0xC8}) + LongChains(60000, "\x90\x91\x92", 9)},
      {"alike lines, then prose (near-copy mode on, then off)", alike + Prose(60000, 10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string packed = Pack(c.input);
    EXPECT_TRUE(packed == plain::Compress(c.input));
    EXPECT_TRUE(Unpack(packed) == c.input);
    EXPECT_TRUE(plain::Expand(packed).out == c.input);
  }
}

TEST(SixPack, TreeCountsPass2000AndWrapAlike) {
  // A long run makes one copy symbol a child of the root, counted without
  // propagation: the root count steps over 2000, so halving stops and the counts
  // grow until they wrap to negative values. The plain tree must follow the
  // codec's through all of it (too slow to run the plain search here).
  std::string in = std::string(150000, '\0') + Prose(200000, 13);
  std::string packed = Pack(in);
  EXPECT_TRUE(Unpack(packed) == in);
  EXPECT_TRUE(plain::Expand(packed).out == in);
}

TEST(SixPack, RoundTripsFilesManyWindowsLong) {
  for (const std::string& in : {Prose(2000000, 11), Binary(1000000, 12), Records(1000000)}) {
    std::string packed = Pack(in);
    EXPECT_LT(packed.size(), in.size());
    EXPECT_TRUE(Unpack(packed) == in);
  }
}

// The item that starts at output position `at`.
const plain::Item* ItemAt(const plain::Expanded& x, size_t at) {
  for (const plain::Item& item : x.items)
    if (item.at == at) return &item;
  return nullptr;
}

TEST(SixPack, ThreeByteRepeatsOnlyNearby) {
  // "QZJ", a filler without those letters, "QZJ" again: the second is a copy
  // exactly when its distance (the filler length) is within the limit. A byte
  // above 127 among source bytes 4 to 67 raises the limit from 1359 to 5455.
  struct Case {
    size_t filler;
    bool binary;
    size_t repeat;  // bytes repeated
    bool copy;
  };
  const Case cases[] = {
      {1359, false, 3, true}, {1360, false, 3, false}, {1360, false, 4, true},
      {5455, true, 3, true},  {5456, true, 3, false},  {20000, false, 4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.filler << (c.binary ? " binary" : " text"));
    std::string head = std::string("QZJK").substr(0, c.repeat);
    Rng rng{c.filler};
    std::string filler;
    while (filler.size() < c.filler) filler += "abcdefghilmnoprstuvw"[rng.Next() % 20];
    if (c.binary) filler[5] = static_cast<char>(200);
    std::string in = head + filler + head + "!";
    plain::Expanded x = plain::Expand(Pack(in));
    const plain::Item* item = ItemAt(x, head.size() + filler.size());
    ASSERT_NE(item, nullptr);
    if (c.copy) {
      EXPECT_EQ(item->symbol, 254 + static_cast<int>(c.repeat) +
                                  62 * (c.filler > 5455   ? 5
                                        : c.filler > 1359 ? 4
                                                          : 3));
      EXPECT_EQ(item->distance, static_cast<int>(c.filler));
    } else {
      EXPECT_EQ(item->symbol, 'Q');
    }
  }
}

TEST(SixPack, OldestBytesStayFoundOnceTheSourceHasEnded) {
  // The last 30 bytes repeat a string that lies near the oldest end of the window,
  // behind an older entry with the same key. Once the source has ended nothing is
  // overwritten, so no more entries leave the chains and the copy is found.
  const int kW = 21903;
  const std::string tail = "KEY0123456789<>[]{}()+-*/=~!?#";  // 30 bytes, no lower case
  ASSERT_EQ(tail.size(), 30u);
  Rng rng{71};
  std::string in;
  while (in.size() < 1000 + kW) in += "abcdefghilmnoprstuvw"[rng.Next() % 20];
  size_t oldest = in.size() - kW;  // the byte at the fill position once all is read
  in.replace(oldest, 3, "KEY");
  in.replace(oldest + 10, tail.size(), tail);
  in.replace(in.size() - tail.size(), tail.size(), tail);
  plain::Expanded x = plain::Expand(Pack(in));
  ASSERT_EQ(x.out, in);
  const plain::Item* item = ItemAt(x, in.size() - tail.size());
  ASSERT_NE(item, nullptr);
  ASSERT_TRUE(item->IsCopy());
  EXPECT_EQ(item->Length(), 30);
  EXPECT_EQ(item->distance, kW - 40 - 30);
}

TEST(SixPack, LongerRepeatOneByteLaterSendsALiteralFirst) {
  // At "abcdefgh" the repeat "abc" is 3 bytes long, the one at "bcdefgh" 7.
  std::string in = "abc1 -- bcdefgh -- abcdefgh.";
  size_t at = in.rfind("abcdefgh");
  plain::Expanded x = plain::Expand(Pack(in));
  const plain::Item* first = ItemAt(x, at);
  const plain::Item* second = ItemAt(x, at + 1);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->symbol, 'a');
  ASSERT_TRUE(second->IsCopy());
  EXPECT_EQ(second->Length(), 7);
}

TEST(SixPack, RepeatLongerThan64BytesIsSeveralCopies) {
  std::string chunk = Binary(200, 21);
  std::string in = chunk + "--" + chunk;
  plain::Expanded x = plain::Expand(Pack(in));
  ASSERT_EQ(x.out, in);
  std::vector<int> lengths;
  for (const plain::Item& item : x.items)
    if (item.at >= 202 && item.IsCopy()) lengths.push_back(item.Length());
  EXPECT_EQ(lengths, (std::vector<int>{64, 64, 64, 8}));
}

TEST(SixPack, AlikeFirstLinesKeepCopiesWithin15Bytes) {
  // The same phrase twice, 100 bytes apart: a copy at distance 100 unless the
  // input began with lines that repeat each other.
  std::string phrase = "An unusual phrase, not seen before!";
  std::string body = phrase + std::string(100 - phrase.size(), '.') + phrase + "\n";
  std::string alike;
  for (int i = 0; i < 12; ++i) alike += "the same line of text\n";
  std::string plain_start(70, '=');
  for (const std::string& start : {alike, plain_start}) {
    std::string in = start + body;
    plain::Expanded x = plain::Expand(Pack(in));
    ASSERT_EQ(x.out, in);
    int far = 0;
    for (const plain::Item& item : x.items)
      if (item.IsCopy() && item.distance > 15) ++far;
    EXPECT_EQ(far > 0, start == plain_start);
  }
}

TEST(SixPack, ExpandReportsTruncatedStreams) {
  std::string in = Prose(5000, 31);
  std::string packed = Pack(in);
  std::string out;
  EXPECT_EQ(RunPass(false, "", &out), CodecStatus::kTruncated);
  EXPECT_EQ(out, "");
  for (size_t cut : {size_t(1), size_t(2), packed.size() / 2}) {
    SCOPED_TRACE(cut);
    EXPECT_EQ(RunPass(false, packed.substr(0, packed.size() - cut), &out), CodecStatus::kTruncated);
    EXPECT_EQ(out, in.substr(0, out.size()));  // what was expanded so far is kept
  }
  // The end symbol of "a" cut off: the literal is out, the stream still fails.
  EXPECT_EQ(RunPass(false, Bytes({0x6B, 0x2E}), &out), CodecStatus::kTruncated);
  EXPECT_EQ(out, "a");
}

TEST(SixPack, DamagedStreamsEndWithoutHarm) {
  std::string packed = Pack(Prose(20000, 41));
  Rng rng{42};
  for (int round = 0; round < 60; ++round) {
    std::string bad;
    if (round % 2 == 0) {
      bad = packed;
      for (int k = 0; k < 1 + round % 5; ++k)
        bad[rng.Next() % bad.size()] ^= static_cast<char>(1 << (rng.Next() % 8));
    } else {
      size_t len = rng.Next() % 3000;
      for (size_t i = 0; i < len; ++i) bad += static_cast<char>(rng.Next());
    }
    std::string out;
    CodecStatus status = RunPass(false, bad, &out);
    EXPECT_TRUE(status == CodecStatus::kOk || status == CodecStatus::kTruncated);
    plain::Expanded x = plain::Expand(bad);
    EXPECT_EQ(status == CodecStatus::kTruncated, x.truncated);
    EXPECT_TRUE(out == x.out);
  }
}

// The SixPack row of the method table on two files: 0 success, 1 failure.
int RunSixPack(int direction, const char* src, const char* dst) {
  return RunMethod(0, static_cast<MethodDirection>(direction), src, dst) == CodecStatus::kOk ? 0 : 1;
}

TEST(SixPackFile, FilesAndStatuses) {
  Scratch s;
  std::string in = Prose(50000, 51);
  s.Write("plain", in);
  testing::internal::CaptureStdout();
  EXPECT_EQ(RunSixPack(1, s.Path("plain").c_str(), s.Path("packed").c_str()), 0);
  EXPECT_EQ(RunSixPack(0, s.Path("packed").c_str(), s.Path("back").c_str()), 0);
  // A source that can't be opened: status 1, no message, no destination.
  EXPECT_EQ(RunSixPack(1, s.Path("missing").c_str(), s.Path("d1").c_str()), 1);
  EXPECT_EQ(RunSixPack(0, s.dir.c_str(), s.Path("d2").c_str()), 1);
  // A destination that can't be created.
  EXPECT_EQ(RunSixPack(1, s.Path("plain").c_str(), s.Path("no/such").c_str()), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(s.Read("packed"), plain::Compress(in));
  EXPECT_EQ(s.Read("back"), in);
  EXPECT_FALSE(s.Exists("d1"));
  EXPECT_FALSE(s.Exists("d2"));
}

TEST(SixPackFile, WriteFailuresAreReported) {
  Scratch s;
  s.Write("plain", Prose(50000, 61));
  testing::internal::CaptureStdout();
  EXPECT_EQ(RunSixPack(1, s.Path("plain").c_str(), s.Path("packed").c_str()), 0);
  EXPECT_EQ(RunSixPack(1, s.Path("plain").c_str(), "/dev/full"), 1);
  EXPECT_EQ(RunSixPack(0, s.Path("packed").c_str(), "/dev/full"), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Error: Cannot write /dev/full\nError: Cannot write /dev/full\n");
}

}  // namespace
