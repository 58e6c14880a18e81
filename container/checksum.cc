// SPDX-License-Identifier: MIT
#include "container/checksum.h"

#include <cstddef>

#include "platform/file.h"
#include "platform/progress.h"
#include "platform/message.h"

namespace moxta {

namespace {

// Shift of the byte at counter value i: (1 + i / 4 + 6 * (i % 4)) % 24.
constexpr int kShiftTable[24] = {1, 7,  13, 19, 2, 8,  14, 20, 3, 9,  15, 21,
                                 4, 10, 16, 22, 5, 11, 17, 23, 6, 12, 18, 0};
constexpr size_t kPeriod = 24;
constexpr size_t kBlock = kPeriod * 2048;

}  // namespace

uint32_t ChecksumStep(uint32_t sum, unsigned char byte, int& counter) {
  counter = (counter + 1) % 24;
  return sum + (static_cast<uint32_t>(byte) << kShiftTable[counter]);
}

// Since (a + b) << s equals (a << s) + (b << s) modulo 2^32, the bytes that share
// a position in the 24-byte period are summed first and shifted once per block;
// the lane sums may wrap freely. The result equals ChecksumStep over every byte.
uint32_t BlockChecksum(uint32_t sum, const unsigned char* data, size_t n, int& counter) {
  size_t i = 0;
  while (i < n && counter != 0) sum = ChecksumStep(sum, data[i++], counter);
  uint32_t lane[kPeriod] = {};
  for (; i + kPeriod <= n; i += kPeriod) {
    for (size_t j = 0; j < kPeriod; ++j) lane[j] += data[i + j];
  }
  for (size_t j = 0; j < kPeriod; ++j) sum += lane[j] << kShiftTable[(j + 1) % kPeriod];
  while (i < n) sum = ChecksumStep(sum, data[i++], counter);
  return sum;
}

uint32_t StreamChecksum(FILE* stream) {
  unsigned char buf[kBlock];
  uint32_t sum = 0;
  int counter = 0;
  size_t n;
  while ((n = fread(buf, 1, kBlock, stream)) > 0) {
    sum = BlockChecksum(sum, buf, n, counter);
    ProgressAdvance(static_cast<int64_t>(n));
  }
  return sum;
}

uint32_t FileChecksum(const char* path) {
  OpenFile file(path, "rb");
  if (!file) {
    Say("Fatal Error: File cannot be opened while calculating the CRC\n"
          "The current archive will be corrupt, and so, please set the option\n"
          "to ignore the CRC when extracting files from this archive\n");
    return 0;
  }
  ProgressBegin(FileLengthOf(file.f));
  uint32_t sum = StreamChecksum(file.f);
  ProgressEnd();
  return sum;
}

}  // namespace moxta
