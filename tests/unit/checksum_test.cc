// SPDX-License-Identifier: MIT
#include "container/checksum.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/harness.h"

using namespace moxta;

namespace {

uint32_t ByteByByte(const std::string& data) {
  uint32_t sum = 0;
  int counter = 0;
  for (unsigned char c : data) sum = ChecksumStep(sum, c, counter);
  return sum;
}

uint32_t OfFile(const Scratch& s, const std::string& data) {
  s.Write("f", data);
  return FileChecksum(s.Path("f").c_str());
}

TEST(Checksum, WorkedValues) {
  Scratch s;
  EXPECT_EQ(OfFile(s, ""), 0u);
  EXPECT_EQ(OfFile(s, "abc"), 0x03247080u);
  EXPECT_EQ(OfFile(s, std::string(24, '\xFF')), 0xFEFFFF01u);
  EXPECT_EQ(OfFile(s, std::string(25, '\xFF')), 0xFF007E81u);
}

TEST(Checksum, PositionWeights) {
  // Byte 23 is added unshifted, byte 24 shifted by one.
  std::string a(23, '\0');
  a[22] = '\x80';
  EXPECT_EQ(ByteByByte(a), 0x80u);
  std::string b(24, '\0');
  b[23] = '\x80';
  EXPECT_EQ(ByteByByte(b), 0x100u);
  // Positions k and k + 24 share a shift: swapping their bytes changes nothing.
  std::string c(60, 'x'), d;
  c[5] = 'A';
  c[29] = 'B';
  d = c;
  std::swap(d[5], d[29]);
  EXPECT_EQ(ByteByByte(c), ByteByByte(d));
}

// The block-wise stream sum must equal the byte-by-byte definition for every
// length around the block and period boundaries, and wrap modulo 2^32.
TEST(Checksum, StreamMatchesDefinition) {
  Scratch s;
  std::string data;
  uint32_t x = 12345;
  for (size_t i = 0; i < 24 * 2048 * 2 + 100; ++i) {
    x = x * 1103515245u + 12345u;
    data.push_back(static_cast<char>(x >> 24));
  }
  for (size_t len : {size_t(1), size_t(23), size_t(24), size_t(25), size_t(49151),
                     size_t(49152), size_t(49153), data.size()}) {
    EXPECT_EQ(OfFile(s, data.substr(0, len)), ByteByByte(data.substr(0, len))) << len;
  }
  std::string ff(1 << 20, '\xFF');
  EXPECT_EQ(OfFile(s, ff), ByteByByte(ff));
}

TEST(Checksum, MissingFileGivesZeroAndMessage) {
  Scratch s;
  testing::internal::CaptureStdout();
  uint32_t sum = FileChecksum(s.Path("missing").c_str());
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(sum, 0u);
  EXPECT_EQ(out,
            "Fatal Error: File cannot be opened while calculating the CRC\n"
            "The current archive will be corrupt, and so, please set the option\n"
            "to ignore the CRC when extracting files from this archive\n");
}

}  // namespace
