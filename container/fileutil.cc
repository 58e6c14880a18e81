#include "container/fileutil.h"

#include <string.h>
#include <sys/stat.h>

#include "platform/file.h"

namespace {

constexpr int32_t kTempCycle = 1000000;
int32_t temp_counter = 0;

bool NameTaken(const std::string& name) {
  struct stat st;
  return lstat(name.c_str(), &st) == 0;
}

}  // namespace

std::string NextTempName() {
  std::string name;
  // At most one full cycle: in a directory holding all million names the last
  // one tried is returned, and the open that follows reports the clash.
  for (int32_t tries = 0; tries < kTempCycle; ++tries) {
    name = std::to_string(temp_counter) + ".tmp";
    temp_counter = (temp_counter + 1) % kTempCycle;
    if (!NameTaken(name)) break;
  }
  return name;
}

void SetTempCounter(int32_t value) { temp_counter = value % kTempCycle; }

int64_t FileLength(FILE* stream) {
  int64_t here = TellPos(stream);
  SeekTo(stream, 0, SEEK_END);
  int64_t length = TellPos(stream);
  SeekTo(stream, here, SEEK_SET);
  return length;
}

int64_t FileLengthByName(const char* path) {
  OpenFile file(path, "r+b");
  if (!file) {
    printf("Error: Cannot open %s\n", path);
    return 0;
  }
  return FileLength(file.f);
}

int FileExists(const char* path) {
  OpenFile file(path, "rb");
  return file ? 1 : 0;
}

void ZeroFill(void* buffer, int32_t count) {
  if (count > 0) memset(buffer, 0, static_cast<size_t>(count));
}
