// SPDX-License-Identifier: MIT
#include "tests/support/records.h"

namespace records {

// Builds the archive's byte strings field by field, with shifts, so that the result does not
// depend on the machine's byte order; both Encode functions join Le32 fields in their stored
// order.
std::string Le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

uint32_t ReadLe32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s.at(at + i));
  return v;
}

std::string Field48(const std::string& s) {
  std::string f = s.substr(0, 48);
  f.resize(48, '\0');
  return f;
}

uint32_t Checksum(const std::string& bytes) {
  static const int kShift[24] = {1, 7,  13, 19, 2, 8,  14, 20, 3, 9,  15, 21,
                                 4, 10, 16, 22, 5, 11, 17, 23, 6, 12, 18, 0};
  uint32_t sum = 0;
  int counter = 0;
  for (unsigned char c : bytes) {
    // Advanced before use, so the first byte is shifted by kShift[1] = 7 and the 24th by kShift[0]
    // = 1. "abc" gives (0x61 << 7) + (0x62 << 13) + (0x63 << 19) = 0x03247080.
    counter = (counter + 1) % 24;
    sum += static_cast<uint32_t>(c) << kShift[counter];
  }
  return sum;
}

std::string Encode(const Header& h) {
  // The length 8 keeps the three zero bytes, at which a plain C string would end.
  return std::string("MOXTA\0\0\0", 8) + Le32(h.version) + Le32(h.layout) + Le32(h.method) +
         Le32(0) + Le32(h.body_crc) + Le32(h.body_crc_set) + Le32(h.comment_length);
}

std::string Encode(const Entry& e) {
  return Field48(e.name) + Field48(e.directory) + Le32(e.method) + Le32(0) +
         Le32(e.stored_size) + Le32(e.arc_crc) + Le32(e.arc_crc_set) + Le32(e.ext_crc) +
         Le32(e.ext_crc_set);
}

}  // namespace records
