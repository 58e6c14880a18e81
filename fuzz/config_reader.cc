// SPDX-License-Identifier: MIT
// The configuration reader fed arbitrary bytes as moxta.ini beside a program
// path: the archiver table, selection by name, every profile's templates
// expanded, the archive search and signature detection, and the input itself
// expanded as a template. Lookups rescan the file each time, so profile numbers
// and signature lengths are kept small here to keep each input fast.
#include <string>

#include "fuzz/fuzz_util.h"
#include "gateway/config.h"
#include "gateway/profiles.h"
#include "gateway/templates.h"
#include "platform/numbers.h"

using namespace moxta;

namespace {

constexpr int32_t kMaxProfiles = 6;
constexpr int32_t kMaxSignatureBytes = 64;

std::string dir;

const char* const kTemplateKeys[] = {"compress", "expand", "view", "test"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  QuietStdout();
  dir = MakeScratchDir();
  SetConfigProgramPath((dir + "/moxta").c_str());
  const uint8_t sample[] = {'P', 'K', 3, 4, 0x14, 0, 0, 0, 'M', 'O', 'X', 'T', 'A', 0};
  WriteWholeFile(dir + "/data.zip", sample, sizeof sample);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WriteWholeFile(dir + "/moxta.ini", data, size);
  ArchiverTable table;
  LoadArchiverTable(&table);
  if (table.number > kMaxProfiles) table.number = kMaxProfiles;
  SelectArchiverByName(&table, "lha");

  bool short_signatures = true;
  for (int32_t i = 1; i <= table.number; ++i) {
    const std::string section = ProfileSection(i);
    for (const char* key : kTemplateKeys) {
      ExpandCommandTemplate(ReadConfigValue(section, key), "ARC.ZIP", "*.TXT", section);
    }
    int16_t verify = static_cast<int16_t>(ParseDecimal(ReadConfigValue(section, "_verify")));
    if (verify > kMaxSignatureBytes) short_signatures = false;
  }
  std::string found;
  FindArchiveFile(table, dir + "/data", &found);
  if (short_signatures) {
    int profile = DetectArchiver(table, dir + "/data.zip");
    if (profile < 0 || (profile > 0 && profile > table.number)) {
      Finding("detection gave no profile of the table");
    }
  }
  ExpandCommandTemplate(std::string(reinterpret_cast<const char*>(data), size), "ARC.ZIP",
                        "*.TXT", "archiver1");
  return 0;
}
