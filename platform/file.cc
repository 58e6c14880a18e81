#include "platform/file.h"

#include <errno.h>
#include <sys/stat.h>
#include <sys/types.h>

FILE* OpenStream(const char* path, const char* mode) {
  FILE* f = fopen(path, mode);
  if (!f) return nullptr;
  struct stat st;
  if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
    fclose(f);
    errno = EISDIR;
    return nullptr;
  }
  return f;
}

bool CloseChecked(OpenFile& file) {
  if (!file.f) return true;
  bool ok = !ferror(file.f);
  if (fclose(file.f) != 0) ok = false;
  file.f = nullptr;
  return ok;
}

void CloseQuietly(OpenFile& file) {
  if (file.f) fclose(file.f);
  file.f = nullptr;
}

bool SeekTo(FILE* f, int64_t offset, int whence) {
  return fseeko(f, static_cast<off_t>(offset), whence) == 0;
}

int64_t TellPos(FILE* f) { return static_cast<int64_t>(ftello(f)); }
