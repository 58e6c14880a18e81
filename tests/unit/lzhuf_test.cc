// SPDX-License-Identifier: MIT
#include "methods/lzhuf.h"
#include "methods/registry.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/harness.h"
#include "tests/support/streams.h"

using namespace moxta;

namespace {

// Deterministic test data: 0 skewed letters ('a' plus the trailing one bits of a
// 16-bit value, so 'a' is half of all bytes), 1 text made of `n` words from a small
// vocabulary, 2 uniform bytes.
std::string Generated(size_t n, uint32_t seed, int mode) {
  static const char* const kWords[] = {"the ", "codec ", "ring ", "of ",
                                       "tree ", "match\n", "count ", "a "};
  std::string out;
  uint32_t x = seed;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    unsigned v = x >> 16;
    if (mode == 0) {
      int t = 0;
      while (v & 1) ++t, v >>= 1;
      out += static_cast<char>('a' + t);
    } else if (mode == 1) {
      out += kWords[v & 7];
    } else {
      out += static_cast<char>(v & 255);
    }
  }
  return out;
}

// Pieces of a random 512-byte dictionary, with lengths 3..9 in counts that keep
// each length about as frequent as all rarer symbols together, so the code tree
// becomes a chain and codes reach 17 bits; the dictionary is repeated every 3000
// bytes so that every piece is found whole.
std::string ChainData(size_t n) {
  const int per_cycle[7] = {1601, 971, 600, 354, 234, 114, 114};  // lengths 3..9
  std::vector<int> cycle;
  for (int k = 0; k < 7; ++k) cycle.insert(cycle.end(), per_cycle[k], 3 + k);
  uint32_t x = 5;
  auto next = [&x] { return ((x = x * 1103515245u + 12345u) >> 8) & 0x7FFFFF; };
  std::string dict(512, 0);
  for (char& c : dict) c = static_cast<char>(next() & 255);
  std::string out = dict;
  size_t last_copy = out.size();
  int forbid = 256;  // a piece never starts with the byte that followed the last one
  while (out.size() < n) {
    for (size_t i = cycle.size(); i > 1; --i) std::swap(cycle[i - 1], cycle[next() % i]);
    for (int len : cycle) {
      if (out.size() - last_copy > 3000) {
        out += dict;
        last_copy = out.size();
        forbid = 256;
      }
      unsigned a;
      do {
        a = next() % (512 - len);
      } while (static_cast<unsigned char>(dict[a]) == forbid);
      out.append(dict, a, len);
      forbid = a + len < 512 ? static_cast<unsigned char>(dict[a + len]) : 256;
    }
  }
  return out;
}

// Bytes 1..255 from a seeded generator, with a zero at `zero_at`: a symbol that
// sat unused in slot 0 until then.
std::string NonZeroWithOneZero(size_t n, size_t zero_at) {
  std::string out;
  uint32_t x = 11;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    out += static_cast<char>(1 + (x >> 16) % 255);
  }
  out[zero_at] = 0;
  return out;
}

uint64_t Fnv1a(const std::string& s) {
  uint64_t h = 0xcbf29ce484222325u;
  for (unsigned char c : s) h = (h ^ c) * 0x100000001b3u;
  return h;
}

// What a pass of the codec gets from the method table: the tables the test
// process's session keeps for LZHUF.
CodecCall& Call() {
  static CodecCall call = CallFor(1);
  return call;
}

// The LZHUF row of the method table on two files: 0 success, 1 failure.
int16_t RunLzhuf(int16_t direction, const char* src, const char* dst) {
  return RunMethod(1, static_cast<MethodDirection>(direction), src, dst) == CodecStatus::kOk ? 0 : 1;
}


// Runs one stream pass over in-memory bytes; returns the pass's result.
CodecStatus Pass(StreamPass pass, const std::string& in, std::string* out) {
  FILE* src = StreamWith(in);
  FILE* dst = tmpfile();
  CodecStatus status = pass(Call(), src, dst);
  *out = StreamBytes(dst);
  fclose(src);
  fclose(dst);
  return status;
}

std::string Compress(const std::string& plain) {
  std::string stream;
  EXPECT_EQ(Pass(LzhufCompressStream, plain, &stream), CodecStatus::kOk);
  return stream;
}

// Expands a stream the compressor made: it must never take a bit past its end.
std::string Expand(const std::string& stream) {
  std::string plain;
  EXPECT_EQ(Pass(LzhufExpandStream, stream, &plain), CodecStatus::kOk);
  EXPECT_EQ(LzhufPaddingBitsTaken(Call()), 0) << stream.size();
  return plain;
}

// Runs LzhufFile on files in a scratch directory; returns what it printed.
std::string RunFile(int16_t direction, const std::string& in, std::string* out, int16_t* status) {
  Scratch s;
  s.Write("in", in);
  testing::internal::CaptureStdout();
  *status = RunLzhuf(direction, s.Path("in").c_str(), s.Path("out").c_str());
  std::string printed = testing::internal::GetCapturedStdout();
  *out = s.Exists("out") ? s.Read("out") : "<absent>";
  return printed;
}

std::string Repeat(const std::string& s, int times) {
  std::string out;
  for (int k = 0; k < times; ++k) out += s;
  return out;
}

std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s += static_cast<char>(c);
  return s;
}

TEST(Lzhuf, WorkedExamples) {
  struct Case {
    std::string plain;
    std::string stream;
  };
  const Case cases[] = {
      {"", Bytes({'Q', 'V', 0, 0, 0, 0})},
      {"a", Bytes({'Q', 'V', 1, 0, 0, 0, 0xF6, 0x80})},
      {std::string(10, ' '), Bytes({'Q', 'V', 10, 0, 0, 0, 0x93, 0x00, 0x00})},
  };
  for (const Case& c : cases) {
    LzhufResetTables(Call());
    std::string stream, plain;
    int16_t status;
    EXPECT_EQ(RunFile(1, c.plain, &stream, &status), "");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(stream, c.stream) << c.plain;
    EXPECT_EQ(RunFile(0, stream, &plain, &status), "");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(plain, c.plain);
  }
}

// Streams of an independent model of the format, from the program-start state.
TEST(Lzhuf, StreamsMatchReference) {
  struct Case {
    const char* what;
    std::string plain;
    size_t stream_size;
    uint64_t digest;
  };
  const Case cases[] = {
      {"skewed, three tree rebuilds", Generated(400000, 1, 0), 135086, 0x5ca20dc599cf1ca0u},
      {"text", Generated(6000, 2, 1), 4333, 0xd1f745abf89a60dfu},
      {"uniform bytes, one rebuild", Generated(40000, 3, 2), 40136, 0xaf5e37ce2797810bu},
      {"codes of 17 bits", ChainData(350000), 133826, 0xbeb899250034fcc3u},
      // The zero is the symbol that starts the first rebuild; its leaf is in slot 0.
      {"rebuild on a leaf in slot 0", NonZeroWithOneZero(40000, 32472), 40118, 0x02808654d9ddb3efu},
  };
  for (const Case& c : cases) {
    LzhufResetTables(Call());
    std::string stream = Compress(c.plain);
    EXPECT_EQ(stream.size(), c.stream_size) << c.what;
    EXPECT_EQ(Fnv1a(stream), c.digest) << c.what;
    EXPECT_EQ(Expand(stream), c.plain) << c.what;
  }
  struct Small {
    std::string plain;
    std::string hex_stream;
  };
  // Two-byte repeats stay literals; "abc" found twice takes the nearer source.
  const Small small[] = {
      {"abab", "515604000000f6fbb17100"},
      {"abcabc", "515606000000f6fbbdf18020"},
      {"abcXabcYabc", "51560b000000f6fbbdfe48c01f97040e"},
  };
  for (const Small& c : small) {
    LzhufResetTables(Call());
    std::string stream = Compress(c.plain);
    std::string hex;
    char buf[3];
    for (unsigned char b : stream) snprintf(buf, sizeof buf, "%02x", b), hex += buf;
    EXPECT_EQ(hex, c.hex_stream) << c.plain;
  }
}

TEST(Lzhuf, SizeFieldOfALargeSource) {
  std::string plain = Generated(100000, 9, 0);
  std::string stream = Compress(plain);
  ASSERT_GE(stream.size(), 6u);
  EXPECT_EQ(stream.substr(0, 6), Bytes({'Q', 'V', 0xA0, 0x86, 0x01, 0x00}));
  EXPECT_EQ(Expand(stream), plain);
}

TEST(Lzhuf, RoundTrips) {
  std::string all_bytes;
  for (int k = 0; k < 300; ++k) {
    for (int c = 0; c < 256; ++c) all_bytes += static_cast<char>(c ^ (k & 0xFF));
  }
  std::string cycles;
  for (int k = 0; k < 3000; ++k) cycles += std::string(k % 130, static_cast<char>('a' + k % 5));
  const std::pair<const char*, std::string> cases[] = {
      {"text larger than the ring", Generated(3000, 4, 1)},
      {"one byte repeated", std::string(70000, 'x')},
      {"spaces, as the ring starts", std::string(5000, ' ')},
      {"runs of every length", cycles},
      {"all byte values", all_bytes},
      {"uniform bytes", Generated(30000, 5, 2)},
      {"period 2", Repeat("ab", 10000) + std::string(9, 'b')},
  };
  for (const auto& c : cases) EXPECT_EQ(Expand(Compress(c.second)), c.second) << c.first;
  // Lengths around the look-ahead and the ring.
  std::string base = Generated(9000, 6, 1);
  for (size_t n : {1, 2, 3, 59, 60, 61, 118, 119, 120, 4035, 4036, 4096, 4097, 8192}) {
    std::string plain = base.substr(0, n);
    EXPECT_EQ(Expand(Compress(plain)), plain) << n;
  }
}

// The ring carries over between calls: what a call leaves at 4036..4095 decides
// which source of a capped match is coded in the next compression.
TEST(Lzhuf, RingCarriesOverBetweenCalls) {
  const std::string ten = std::string(10, ' ');
  const std::string after_spaces = Bytes({'Q', 'V', 10, 0, 0, 0, 0x93, 0x1D, 0x80});

  LzhufResetTables(Call());
  Compress(std::string(60, ' '));
  std::string stream = Compress(ten);
  EXPECT_EQ(stream, after_spaces);  // a match of 60 spaces at position 59, cut to 10

  LzhufResetTables(Call());
  std::string sixty_spaces_stream = Compress(std::string(60, ' '));
  LzhufResetTables(Call());
  EXPECT_EQ(Expand(sixty_spaces_stream), std::string(60, ' '));  // the expander fills it too
  EXPECT_EQ(Compress(ten), after_spaces);

  LzhufResetTables(Call());
  EXPECT_EQ(Expand(after_spaces), ten);
}

// The mirror of positions 0..58 keeps what the last compression wrote there; the
// expander never writes it.
TEST(Lzhuf, MirrorCarriesOverAcrossAnExpansion) {
  const std::string x = "yxxxyxxxyyyyyxyxxxxyxyyyyxxxxxxxyyyxxxyyxxxyyxxxxyxyyyxxxyyyyy";
  const std::string y = "xyxyyxxxxyxxxxyxyyxxyxyyxxyxyxyyxxxxyxyxxxyxxyxxyxxyyxyxxyxx";
  const std::string e = Bytes({'Q', 'V', 60, 0, 0, 0, 0x05, 0xC4, 0x00, 0x00});
  const std::string head = Bytes({'Q',  'V',  60,   0,    0,    0,    0x04, 0x05, 0xC5, 0xC4,
                                  0xC1, 0x82, 0x30, 0x01, 0x20, 0x04, 0x8D, 0x06, 0x49, 0x01,
                                  0x6F, 0x03, 0x57, 0xA1, 0xC8, 0xE0, 0x95, 0xB8, 0x0A, 0xD0,
                                  0x3E, 0xFC});

  LzhufResetTables(Call());
  Compress(x);
  EXPECT_EQ(Expand(e), std::string(60, 'y'));
  std::string with_mirror = Compress(y);
  EXPECT_EQ(with_mirror, head + Bytes({0x10}));

  LzhufResetTables(Call());
  Expand(e);
  std::string fresh_mirror = Compress(y);
  EXPECT_EQ(fresh_mirror, head + Bytes({0x68}));

  LzhufResetTables(Call());
  EXPECT_EQ(Expand(with_mirror), y);
  EXPECT_EQ(Expand(fresh_mirror), y);
}

TEST(Lzhuf, FilesCompressedOneAfterTheOtherExpandAlone) {
  const std::string first = Generated(2000, 7, 1);
  const std::string second = Generated(50000, 8, 0) + std::string(37, 'q');
  LzhufResetTables(Call());
  std::string a = Compress(first);
  std::string b = Compress(second);
  LzhufResetTables(Call());
  EXPECT_EQ(Expand(b), second);
  LzhufResetTables(Call());
  EXPECT_EQ(Expand(a), first);
}

TEST(Lzhuf, BadIdentifier) {
  for (const std::string& in : {std::string(), std::string("Q"), std::string("V"),
                                std::string("QW\0\0\0\0", 6), std::string("qv\0\0\0\0", 6),
                                std::string("VQ\1\0\0\0\xF6\x80", 8)}) {
    std::string out;
    int16_t status;
    EXPECT_EQ(RunFile(0, in, &out, &status), "BAD file ID\n") << in;
    EXPECT_EQ(status, 1);  // no LZHUF stream: the expansion failed
    EXPECT_EQ(out, "");
  }
}

TEST(Lzhuf, MissingFiles) {
  Scratch s;
  s.Write("in", "data");
  testing::internal::CaptureStdout();
  EXPECT_EQ(RunLzhuf(1, s.Path("absent").c_str(), s.Path("out").c_str()), 1);
  EXPECT_EQ(RunLzhuf(0, s.Path("absent").c_str(), s.Path("out").c_str()), 1);
  EXPECT_EQ(RunLzhuf(1, s.Path("in").c_str(), s.Path("no/out").c_str()), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(s.Exists("out"));
}

// A sound stream never takes a bit past its end (Expand checks the count after
// every round trip in this file). The closest cases are bit strings that end
// exactly on a byte boundary, told by their last bit: it is then a real bit, so
// flipping it changes what the stream expands to.
TEST(Lzhuf, SoundStreamsNeverReadPastTheirEnd) {
  EXPECT_EQ(Expand(Compress("")), "");
  EXPECT_EQ(Expand(Compress("a")), "a");
  for (int mode = 0; mode < 3; ++mode) {
    const std::string base = Generated(3000, 20 + mode, mode);
    int boundaries = 0;
    for (size_t n = 1; n <= base.size() && boundaries < 3; ++n) {
      std::string plain = base.substr(0, n);
      std::string stream = Compress(plain);
      std::string flipped = stream;
      flipped.back() = static_cast<char>(flipped.back() ^ 1);
      std::string out;
      if (Pass(LzhufExpandStream, flipped, &out) == CodecStatus::kOk && out == plain &&
          LzhufPaddingBitsTaken(Call()) == 0) {
        continue;  // the last bit is padding
      }
      ++boundaries;
      EXPECT_EQ(Expand(stream), plain) << mode << " " << n;
    }
    EXPECT_EQ(boundaries, 3) << mode;
  }
}

// Each item takes at least one bit and gives at most 60 bytes for ten bits, so
// bytes past the last sound item are bounded by the zero bits supplied (16) and
// the padding of the stream's last byte (up to 7).
constexpr size_t kMostFromPadding = 6 * (16 + 7);

// Runs the expansion through the method table; true when it ended with the
// fatal "Can't read" line (the run returns it; the programs end there).
bool ExpandEndsCantRead(const std::string& stream, std::string* out) {
  int16_t status;
  std::string printed = RunFile(0, stream, out, &status);
  EXPECT_TRUE(printed == "" || printed == "\nCan't read\n") << printed;
  EXPECT_EQ(status, printed.empty() ? 0 : 1);
  return !printed.empty();
}

// A stream cut short reads at most 16 zero bits past its end: more is the fatal
// "Can't read", and the bytes expanded before stay.
TEST(Lzhuf, CutShortStreamStopsAfterSixteenZeroBits) {
  const std::string plain = Generated(20000, 10, 1);
  const std::string stream = Compress(plain);
  const struct {
    size_t keep;
    bool cant_read;
  } cases[] = {{6, true}, {7, true}, {stream.size() / 2, true}, {stream.size() - 1, false}};
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(ExpandEndsCantRead(stream.substr(0, c.keep), &out), c.cant_read) << c.keep;
    if (c.cant_read) {
      ASSERT_LT(out.size(), plain.size()) << c.keep;
      size_t sound = out.size() - std::min(out.size(), kMostFromPadding);
      EXPECT_EQ(out.compare(0, sound, plain, 0, sound), 0) << c.keep;
      EXPECT_GE(out.size() + kMostFromPadding, c.keep > 7 ? plain.size() / 3 : 0) << c.keep;
    } else {
      // The missing bits read as zeros; the last item may be a copy that runs past.
      EXPECT_GE(out.size(), plain.size()) << c.keep;
      EXPECT_LE(out.size(), plain.size() + 59) << c.keep;
      EXPECT_GT(LzhufPaddingBitsTaken(Call()), 0);
      EXPECT_LE(LzhufPaddingBitsTaken(Call()), 16);
    }
  }
}

TEST(Lzhuf, SourceEndingInsideTheSizeCannotBeRead) {
  for (const char* in : {"QV", "QV\x01", "QV\x01\x02\x03"}) {
    std::string out;
    EXPECT_EQ(Pass(LzhufExpandStream, in, &out), CodecStatus::kReadFailed) << in;
    EXPECT_EQ(out, "");
  }
}

// A fatal error says its line and comes back as kFatal: the codec never ends
// the process, the programs do.
TEST(Lzhuf, FatalErrorsComeBackAsFatal) {
  Scratch s;
  s.Write("in", "QV\x01");
  testing::internal::CaptureStdout();
  EXPECT_EQ(RunMethod(1, MethodDirection::kExpand, s.Path("in").c_str(), s.Path("out").c_str()),
            CodecStatus::kFatal);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nCan't read\n");
}

// A size field claiming 4 GiB over a few bytes no longer makes gigabytes: the
// expansion stops as soon as the bits run out. (The sink takes 8 MiB at most,
// so a regression fails with a write error instead of filling the disk.)
TEST(Lzhuf, ClaimOfFourGigabytesStopsAtOnce) {
  auto expand = [](const std::string& stream, std::string* out) {
    MemoryFile sink;
    sink.limit = size_t{8} << 20;
    FILE* src = StreamWith(stream);
    FILE* dst = OpenMemoryFile(&sink, "w");
    CodecStatus status = LzhufExpandStream(Call(), src, dst);
    fclose(src);
    fclose(dst);
    *out = sink.data;
    return status;
  };
  const std::string claim = Bytes({'Q', 'V', 0xFF, 0xFF, 0xFF, 0xFF});
  for (const std::string& bits : {std::string(), std::string("\x93"), Generated(160, 13, 2)}) {
    std::string out;
    EXPECT_EQ(expand(claim + bits, &out), CodecStatus::kReadFailed) << bits.size();
    EXPECT_LE(out.size(), 6 * 8 * bits.size() + kMostFromPadding) << bits.size();
  }
  // A real stream under a false size: its plain bytes, then a few more at most.
  const std::string plain(1 << 20, 'x');
  std::string stream = Compress(plain);
  std::string out;
  EXPECT_EQ(expand(claim + stream.substr(6), &out), CodecStatus::kReadFailed);
  EXPECT_EQ(out.compare(0, plain.size(), plain), 0);
  EXPECT_LE(out.size(), plain.size() + kMostFromPadding);
}

TEST(Lzhuf, ReadAndWriteErrorsAreReported) {
  std::string plain = Generated(50000, 11, 1);
  std::string stream = Compress(plain);
  for (size_t good : {size_t{1}, size_t{4}, size_t{100}, stream.size() - 10}) {
    MemoryFile c{stream};
    c.readable = good;
    FILE* src = OpenMemoryFile(&c, "r");
    FILE* dst = tmpfile();
    EXPECT_EQ(LzhufExpandStream(Call(), src, dst), CodecStatus::kReadFailed) << good;
    fclose(src);
    fclose(dst);
  }
  for (size_t good : {size_t{0}, size_t{30}, size_t{30000}}) {
    MemoryFile c{plain};
    c.readable = good;
    FILE* src = OpenMemoryFile(&c, "r");
    FILE* dst = tmpfile();
    EXPECT_EQ(LzhufCompressStream(Call(), src, dst), CodecStatus::kReadFailed) << good;
    fclose(src);
    fclose(dst);
  }
  for (const std::string& in : {std::string(), std::string("a"), plain}) {
    for (bool compress : {true, false}) {
      if (in.empty() && !compress) continue;  // an empty plain file writes nothing
      MemoryFile sink;
      sink.limit = 0;
      FILE* src = StreamWith(compress ? in : Compress(in));
      FILE* dst = OpenMemoryFile(&sink, "w");
      EXPECT_EQ(compress ? LzhufCompressStream(Call(), src, dst) : LzhufExpandStream(Call(), src, dst),
                CodecStatus::kWriteFailed)
          << in.size() << compress;
      fclose(src);
      fclose(dst);
    }
  }
}

// The size field holds 32 bits: a longer source is refused rather than stored
// with a wrong size.
TEST(Lzhuf, SourceOfFourGigabytesIsRefused) {
  Scratch s;
  FILE* f = fopen(s.Path("big").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(ftruncate(fileno(f), 0x100000000ll), 0);
  fclose(f);
  testing::internal::CaptureStdout();
  EXPECT_EQ(RunLzhuf(1, s.Path("big").c_str(), s.Path("out").c_str()), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(s.Read("out"), "");
}

// Damaged streams: the output is the size plus at most 59 bytes, or less than the
// size when the bits run out, and nothing is read or written outside the tables
// (the sanitizer build checks that).
TEST(Lzhuf, DamagedStreamsEndSafely) {
  std::string plain = Generated(8000, 12, 1);
  std::string good = Compress(plain);
  uint32_t x = 99;
  auto next = [&x] { return (x = x * 1103515245u + 12345u) >> 8; };
  int cant_read = 0;
  for (int k = 0; k < 150; ++k) {
    std::string stream;
    if (k % 2 == 0) {
      stream = good;
      for (int flips = 1 + k % 7; flips > 0; --flips) {
        size_t at = 6 + next() % (stream.size() - 6);
        stream[at] = static_cast<char>(stream[at] ^ (1 << (next() % 8)));
      }
    } else {
      uint32_t size = next() % 20000;
      stream = Bytes({'Q', 'V', static_cast<int>(size & 255), static_cast<int>(size >> 8), 0, 0});
      for (size_t n = next() % 3000; n > 0; --n) stream += static_cast<char>(next());
    }
    uint32_t size = static_cast<unsigned char>(stream[2]) | static_cast<unsigned char>(stream[3]) << 8;
    std::string out;
    CodecStatus status = Pass(LzhufExpandStream, stream, &out);
    if (status == CodecStatus::kReadFailed) {  // the bits ran out more than 16 bits early
      ++cant_read;
      EXPECT_LT(out.size(), size);
      continue;
    }
    EXPECT_EQ(status, CodecStatus::kOk);
    EXPECT_GE(out.size(), size);
    EXPECT_LE(out.size(), size + 59u);
    EXPECT_LE(LzhufPaddingBitsTaken(Call()), 16);
  }
  EXPECT_GT(cant_read, 0);
  EXPECT_LT(cant_read, 150);
}

// Pieces of 16 KiB of different kinds one after another, so that which trees
// carry the load changes from block to block: zeros with a byte now and then
// (matches of the whole look-ahead), words, uniform bytes, one byte repeated,
// and a period of three.
std::string Patchwork(size_t n, uint32_t seed) {
  std::string out;
  uint32_t x = seed;
  auto next = [&x] { return (x = x * 1103515245u + 12345u) >> 16; };
  while (out.size() < n) {
    const unsigned kind = next() % 5;
    std::string piece;
    if (kind == 0) {
      piece.assign(16384, '\0');
      for (size_t i = next() % 97; i < piece.size(); i += 97) piece[i] = static_cast<char>(next());
    } else if (kind == 1) {
      piece = Generated(3500, next(), 1).substr(0, 16384);
    } else if (kind == 2) {
      piece = Generated(16384, next(), 2);
    } else if (kind == 3) {
      piece.assign(16384, static_cast<char>(next()));
    } else {
      piece = Repeat("xyz", 5462).substr(0, 16384);
    }
    out += piece;
  }
  out.resize(n);
  return out;
}

// Large files are compressed with the match trees shared out among worker
// threads (when three or more threads are allowed): the stream is the one the
// pass in order makes, and so is the next stream of the session, which finds
// what the pass left in the ring.
TEST(Lzhuf, WorkerTreesGiveTheStreamsOfThePassInOrder) {
  const size_t block = 65536;
  const std::pair<const char*, std::string> cases[] = {
      {"patchwork ending 59 bytes into a block", Patchwork(4 * block + 59, 1)},
      {"patchwork ending 60 bytes into a block", Patchwork(4 * block + 60, 2)},
      {"patchwork ending 61 bytes into a block", Patchwork(4 * block + 61, 3)},
      {"patchwork ending on a block", Patchwork(5 * block, 4)},
      {"patchwork of many blocks", Patchwork(11 * block + 12345, 5)},
      {"text", Generated(70000, 6, 1)},
      {"zeros: one tree only", std::string(300000, '\0')},
  };
  for (const auto& c : cases) {
    // The last "abc" matches both earlier ones for three bytes; which source is
    // coded depends on the byte the big source left at 4036 + 11 (after the next
    // source's end): when it is the fourth byte, the farther one matches longer.
    const size_t n = c.second.size();
    const char left = c.second[11 + (n - 12) / 4096 * 4096];
    const std::string next = std::string("abc") + left + "abcYabc";
    LzhufResetTables(Call());
    MemoryFile in_order{c.second};  // no file: the trees stay on this thread
    FILE* src = OpenMemoryFile(&in_order, "r");
    FILE* dst = tmpfile();
    ASSERT_EQ(LzhufCompressStream(Call(), src, dst), CodecStatus::kOk) << c.first;
    const std::string expected = StreamBytes(dst);
    fclose(src);
    fclose(dst);
    const std::string expected_next = Compress(next);

    LzhufResetTables(Call());
    const std::string stream = Compress(c.second);
    EXPECT_EQ(stream.size(), expected.size()) << c.first;
    EXPECT_TRUE(stream == expected) << c.first;
    EXPECT_EQ(Compress(next), expected_next) << c.first;
    LzhufResetTables(Call());
    EXPECT_TRUE(Expand(stream) == c.second) << c.first;
  }
}

}  // namespace
