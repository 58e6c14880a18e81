// SPDX-License-Identifier: MIT
// The archive format's two records, encoded field by field as 32-bit
// little-endian values, and the header validation every command runs first.
//
// An archive: ArchiveHeader (36 bytes), comment_length comment bytes, body.
// A member sequence: EntryHeader (124 bytes) + stored_size data bytes, repeated
// to the end of its file.
#pragma once

#include <cstddef>
#include <cstdint>

namespace moxta {

constexpr size_t kArchiveHeaderSize = 36;
constexpr size_t kEntryHeaderSize = 124;
constexpr size_t kNameFieldSize = 48;
constexpr int32_t kArchiveVersion = 3;
constexpr int32_t kStoredMethod = -1;  // member data kept unchanged

struct ArchiveHeader {
  unsigned char magic[6];     // "MOXTA" and a zero byte
  unsigned char reserved6[2];
  int32_t version;            // 3
  int32_t layout;             // bit 0: 1 solid, 0 distributed
  int32_t method;             // solid: body's method; distributed: -1
  int32_t reserved20;
  uint32_t body_crc;          // FileChecksum of the body
  int32_t body_crc_set;
  int32_t comment_length;
};

struct EntryHeader {
  char name[kNameFieldSize];       // zero-terminated unless all 48 bytes are used
  char directory[kNameFieldSize];  // written, never read
  int32_t method;                  // -1 stored, else the MethodId that compressed it
  int32_t reserved100;
  int32_t stored_size;             // data bytes after this record
  uint32_t arc_crc;                // checksum of the data as stored
  int32_t arc_crc_set;
  uint32_t ext_crc;                // checksum of the member file itself
  int32_t ext_crc_set;
};

void EncodeArchiveHeader(const ArchiveHeader& header, unsigned char out[kArchiveHeaderSize]);
void DecodeArchiveHeader(const unsigned char in[kArchiveHeaderSize], ArchiveHeader* header);
void EncodeEntryHeader(const EntryHeader& entry, unsigned char out[kEntryHeaderSize]);
void DecodeEntryHeader(const unsigned char in[kEntryHeaderSize], EntryHeader* entry);

// Fills `header` with "MOXTA" and its zero byte in `magic`, leaving the rest.
void SetArchiveMagic(ArchiveHeader* header);

// Reads and validates the header of the archive at `path` into `header`.
// Returns 0 when the magic and the version are right; otherwise prints one of
// "Error: File unable to open, header not found\n", "Error: File is not a MOXTA
// archive\n" (also for a file shorter than 36 bytes) or "Error: Wrong version
// archive. Cannot access its contents\n" and returns 1.
int ReadArchiveHeader(const char* path, ArchiveHeader* header);

}  // namespace moxta
