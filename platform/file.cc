// SPDX-License-Identifier: MIT
#include "platform/file.h"

#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "platform/cleanup.h"
#include "platform/session.h"
#include "platform/tempfiles.h"

namespace moxta {

namespace {

// Records a stream opened for writing in both the session's list and the cleanup table. Only
// regular files qualify, so a signal never unlinks a device such as /dev/null. A slot of -1 from a
// full cleanup table is stored as well, since ForgetMadeFile ignores it.
void NoteWritten(FILE* f, const char* path) {
  FileId id;
  if (!FdIdentity(fileno(f), &id) || !id.regular) return;
  for (WrittenStreams::Entry& w : CurrentSession().written.entry) {
    if (w.f == nullptr) {
      w.slot = NoteMadeFile(path, id);
      w.f = f;
      return;
    }
  }
}

void CloseStream(FILE* f, bool* ok) {
  for (WrittenStreams::Entry& w : CurrentSession().written.entry) {
    if (w.f == f) {
      // Both records go before fclose, because afterwards the same FILE pointer may be handed out
      // for another stream.
      ForgetMadeFile(w.slot);
      w.f = nullptr;
    }
  }
  if (fclose(f) != 0 && ok) *ok = false;
}

}  // namespace

FILE* OpenStream(const char* path, const char* mode) {
  const bool update = strchr(mode, '+') != nullptr;
  const char kind = mode[0];
  // Declared out here so that it outlives the branch that fills it and still holds when
  // NoteWritten runs.
  std::optional<SignalsHeld> held;
  int fd;
  if (IsTempName(path)) {
    TempAccess access = kind == 'r' ? TempAccess::kRead
                        : kind == 'a' ? TempAccess::kAppend
                                      : TempAccess::kWrite;
    fd = OpenTempFile(path, access);
  } else if (kind == 'r') {
    fd = OpenForReading(path, update);
  } else if (kind == 'a') {
    fd = OpenAppending(path);
  } else {
    held.emplace();  // the new file and its note as one step
    fd = OpenReplacing(path);
  }
  if (fd < 0) return nullptr;
  // The mode given to fdopen has to fit the descriptor's access: a temporary name is opened with
  // kRead even for "r+b", so it gets "rb".
  const char* fmode = kind == 'r' ? (update && !IsTempName(path) ? "r+b" : "rb")
                      : kind == 'a' ? "ab"
                                    : "wb";
  FILE* f = fdopen(fd, fmode);
  if (!f) {
    // A failed fdopen leaves the descriptor with the caller.
    close(fd);
    return nullptr;
  }
  if (kind == 'w' && !IsTempName(path)) NoteWritten(f, path);
  return f;
}

OpenFile::~OpenFile() {
  if (f) CloseStream(f, nullptr);
}

bool CloseChecked(OpenFile& file) {
  if (!file.f) return true;
  // Read before closing, since fclose frees the stream.
  bool ok = !ferror(file.f);
  CloseStream(file.f, &ok);
  file.f = nullptr;
  return ok;
}

void CloseQuietly(OpenFile& file) {
  if (file.f) CloseStream(file.f, nullptr);
  file.f = nullptr;
}

int FileExists(const char* path) {
  OpenFile file(path, "rb");
  return file ? 1 : 0;
}

#ifdef _WIN32
int64_t FileLengthOf(FILE* f) {
  int64_t length = _filelengthi64(fileno(f));
  return length < 0 ? 0 : length;
}
bool SeekTo(FILE* f, int64_t offset, int whence) { return _fseeki64(f, offset, whence) == 0; }
int64_t TellPos(FILE* f) { return _ftelli64(f); }
#else
int64_t FileLengthOf(FILE* f) {
  struct stat st;
  return fstat(fileno(f), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}
bool SeekTo(FILE* f, int64_t offset, int whence) {
  return fseeko(f, static_cast<off_t>(offset), whence) == 0;
}
int64_t TellPos(FILE* f) { return static_cast<int64_t>(ftello(f)); }
#endif

// Measures by seeking to the end and back: at 30 of 100 bytes it gives 70, and a position past the
// end gives -1.
int64_t BytesLeft(FILE* f) {
  const int64_t at = TellPos(f);
  if (at < 0 || !SeekTo(f, 0, SEEK_END)) return -1;
  const int64_t end = TellPos(f);
  if (!SeekTo(f, at, SEEK_SET)) return -1;
  return end >= at ? end - at : -1;
}

bool LargeRegularFile(FILE* f, int64_t bytes) {
  FileId id;
  const int64_t at = TellPos(f);
  // At position 40 of a 100-byte file, `bytes` of 60 passes and 61 does not.
  return StreamIdentity(f, &id) && id.regular && at >= 0 && FileLengthOf(f) - at >= bytes;
}

}  // namespace moxta
