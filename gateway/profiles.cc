// SPDX-License-Identifier: MIT
#include "gateway/profiles.h"

#include <stdio.h>

#include "gateway/config.h"
#include "platform/file.h"
#include "platform/numbers.h"
#include "platform/path.h"
#include "platform/message.h"

namespace moxta {

namespace {

// The table's counts are 16-bit values in the configuration's own terms.
int32_t Low16(int32_t value) { return static_cast<int16_t>(static_cast<uint16_t>(value)); }

// Reads the signature byte at `offset`; nothing outside the file is read, so a
// negative offset and one at or past the end both count as 0.
int ByteAt(FILE* f, int32_t offset) {
  if (offset < 0 || !SeekTo(f, offset, SEEK_SET)) return 0;
  int c = getc(f);
  return c == EOF ? 0 : c;
}

}  // namespace

std::string ProfileSection(int32_t index) { return "archiver" + std::to_string(index); }

void LoadArchiverTable(ArchiverTable* table) {
  table->number = Low16(ParseDecimal(ReadConfigValue("archiver", "number")));
  table->selected = Low16(ParseDecimal(ReadConfigValue("archiver", "default")));
}

void SelectArchiverByName(ArchiverTable* table, const std::string& name) {
  for (int32_t i = 1; i <= table->number; ++i) {
    if (SameTextIgnoringCase(ReadConfigValue(ProfileSection(i), "name"), name)) {
      table->selected = i;
      return;
    }
  }
  Say("Error: Cannot find the archiver type specified on the command-line\n");
  Say("Warning: Using the default archiver to process\n");
}

int FindArchiveFile(const ArchiverTable& table, const std::string& given, std::string* found) {
  *found = given;
  if (FileExists(given.c_str())) return 0;

  PathParts parts = SplitPath(given, true);
  *found = MergePath(parts.drive, parts.dir, parts.base, ".mox");
  if (FileExists(found->c_str())) return 0;
  for (int32_t i = 1; i <= table.number; ++i) {
    std::string ext = ReadConfigValue(ProfileSection(i), "extention");
    *found = MergePath(parts.drive, parts.dir, parts.base, ext);
    if (FileExists(found->c_str())) return 0;
  }
  return 1;
}

int DetectArchiver(const ArchiverTable& table, const std::string& path) {
  // Opened for update although only read: an archive the user may not write is
  // refused here, as everywhere else an archive is opened.
  OpenFile file(path.c_str(), "rb");
  if (!file) {
    Say("Error: File cannot be opened\n");
    return -1;
  }
  for (int32_t i = 1; i <= table.number; ++i) {
    std::string section = ProfileSection(i);
    int32_t count = Low16(ParseDecimal(ReadConfigValue(section, "_verify")));
    bool failed = false;
    for (int32_t j = 0; j < count; ++j) {
      std::string index = std::to_string(j);
      uint16_t expected =
          static_cast<uint16_t>(ParseCNumber(ReadConfigValue(section, "_vdata" + index)));
      int32_t offset = ParseCNumber(ReadConfigValue(section, "_vaddr" + index));
      if (ByteAt(file.f, offset) != expected) failed = true;
    }
    if (!failed) return i;
  }
  return 0;
}

}  // namespace moxta
