// SPDX-License-Identifier: MIT
// The archive format as the tests write it by hand, independently of the
// program's own encoders: little-endian fields, the header and member records,
// and the checksum computed the long way.
#pragma once

#include <cstdint>
#include <string>

namespace records {

std::string Le32(uint32_t v);
uint32_t ReadLe32(const std::string& s, size_t at);

// `s` cut or zero-padded to a 48-byte name field (48 bytes leave no terminator).
std::string Field48(const std::string& s);

// The position-weighted byte sum the archives store, one byte at a time.
uint32_t Checksum(const std::string& bytes);

struct Header {
  uint32_t version = 3;
  uint32_t layout = 0;
  uint32_t method = 0xFFFFFFFFu;
  uint32_t body_crc = 0;
  uint32_t body_crc_set = 0;
  uint32_t comment_length = 0;
};

struct Entry {
  std::string name;
  std::string directory;
  uint32_t method = 0xFFFFFFFFu;
  uint32_t stored_size = 0;
  uint32_t arc_crc = 0;
  uint32_t arc_crc_set = 0;
  uint32_t ext_crc = 0;
  uint32_t ext_crc_set = 0;
};

// The 36 bytes of a header and the 124 bytes of a record.
std::string Encode(const Header& h);
std::string Encode(const Entry& e);

}  // namespace records
