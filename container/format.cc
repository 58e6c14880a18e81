// SPDX-License-Identifier: MIT
#include "container/format.h"

#include <stdio.h>
#include <string.h>

#include "platform/file.h"
#include "platform/message.h"

namespace moxta {

namespace {

// Converts the archive's two records between structs and raw bytes, and checks an archive's header
// on reading. Each encoder and its decoder use the same fixed offsets, so a field moved in one
// must move in the other. Numbers pass through Put32 and Get32, which keeps the bytes independent
// of the host's byte order and struct padding.
const unsigned char kMagic[6] = {'M', 'O', 'X', 'T', 'A', 0};

void Put32(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

uint32_t Get32(const unsigned char* p) {
  // Each byte is widened before its shift: left as an int, a top byte of 0x80 or more shifted by
  // 24 would not fit.
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The bit pattern is kept, so -1 goes out as four 0xFF bytes and GetS32 gives -1 back.
void PutS32(unsigned char* p, int32_t v) { Put32(p, static_cast<uint32_t>(v)); }
int32_t GetS32(const unsigned char* p) { return static_cast<int32_t>(Get32(p)); }

}  // namespace

void EncodeArchiveHeader(const ArchiveHeader& h, unsigned char out[kArchiveHeaderSize]) {
  // The magic comes from the struct, so SetArchiveMagic must have run on a newly built header.
  memcpy(out, h.magic, 6);
  memcpy(out + 6, h.reserved6, 2);
  PutS32(out + 8, h.version);
  PutS32(out + 12, h.layout);
  PutS32(out + 16, h.method);
  PutS32(out + 20, h.reserved20);
  Put32(out + 24, h.body_crc);
  PutS32(out + 28, h.body_crc_set);
  PutS32(out + 32, h.comment_length);
}

void DecodeArchiveHeader(const unsigned char in[kArchiveHeaderSize], ArchiveHeader* h) {
  memcpy(h->magic, in, 6);
  memcpy(h->reserved6, in + 6, 2);
  h->version = GetS32(in + 8);
  h->layout = GetS32(in + 12);
  h->method = GetS32(in + 16);
  h->reserved20 = GetS32(in + 20);
  h->body_crc = Get32(in + 24);
  h->body_crc_set = GetS32(in + 28);
  h->comment_length = GetS32(in + 32);
}

void EncodeEntryHeader(const EntryHeader& e, unsigned char out[kEntryHeaderSize]) {
  // All 48 bytes are copied, including whatever follows the terminator.
  memcpy(out, e.name, kNameFieldSize);
  memcpy(out + 48, e.directory, kNameFieldSize);
  PutS32(out + 96, e.method);
  PutS32(out + 100, e.reserved100);
  PutS32(out + 104, e.stored_size);
  Put32(out + 108, e.arc_crc);
  PutS32(out + 112, e.arc_crc_set);
  Put32(out + 116, e.ext_crc);
  PutS32(out + 120, e.ext_crc_set);
}

void DecodeEntryHeader(const unsigned char in[kEntryHeaderSize], EntryHeader* e) {
  memcpy(e->name, in, kNameFieldSize);
  memcpy(e->directory, in + 48, kNameFieldSize);
  e->method = GetS32(in + 96);
  e->reserved100 = GetS32(in + 100);
  e->stored_size = GetS32(in + 104);
  e->arc_crc = Get32(in + 108);
  e->arc_crc_set = GetS32(in + 112);
  e->ext_crc = Get32(in + 116);
  e->ext_crc_set = GetS32(in + 120);
}

void SetArchiveMagic(ArchiveHeader* header) { memcpy(header->magic, kMagic, 6); }

int ReadArchiveHeader(const char* path, ArchiveHeader* header) {
  OpenFile file(path, "rb");
  if (!file) {
    Say("Error: File unable to open, header not found\n");
    return 1;
  }
  // Zeroed so that a short read still decodes defined values.
  unsigned char raw[kArchiveHeaderSize] = {};
  size_t got = fread(raw, 1, kArchiveHeaderSize, file.f);
  CloseQuietly(file);
  // Decoding comes before the checks, so the caller's header is overwritten even when 1 is
  // returned for a bad magic or version.
  DecodeArchiveHeader(raw, header);
  if (got < kArchiveHeaderSize || memcmp(raw, kMagic, 6) != 0) {
    Say("Error: File is not a MOXTA archive\n");
    return 1;
  }
  if (header->version != kArchiveVersion) {
    Say("Error: Wrong version archive. Cannot access its contents\n");
    return 1;
  }
  return 0;
}

}  // namespace moxta
