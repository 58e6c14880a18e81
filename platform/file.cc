#include "platform/file.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <optional>

#include "platform/cleanup.h"
#include "platform/tempfiles.h"

namespace {

// Streams opened with "wb" that a signal must remove, by stream.
constexpr int kWritten = 8;
struct Written {
  FILE* f;
  int slot;
};
Written written[kWritten];

void NoteWritten(FILE* f, const char* path) {
  struct stat st;
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) return;
  for (Written& w : written) {
    if (w.f == nullptr) {
      w.slot = NoteMadeFile(path, st.st_dev, st.st_ino);
      w.f = f;
      return;
    }
  }
}

void CloseStream(FILE* f, bool* ok) {
  for (Written& w : written) {
    if (w.f == f) {
      ForgetMadeFile(w.slot);
      w.f = nullptr;
    }
  }
  if (fclose(f) != 0 && ok) *ok = false;
}

// Ends the open's non-blocking mode, which only kept a FIFO from blocking it.
int Blocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

// Fails a descriptor that is not a regular file.
int RegularOnly(int fd) {
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    close(fd);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    errno = S_ISDIR(st.st_mode) ? EISDIR : ENXIO;
    return -1;
  }
  return Blocking(fd);
}

int OpenRegular(const char* path, int flags) {
  return RegularOnly(open(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
}

int CreateNew(const char* path, int flags) {
  return open(path, flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

// A name in another directory is the user's own choice of destination (a
// device such as /dev/null included): it is written as named, but never so
// that the open blocks.
int OpenNamed(const char* path) {
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  return fd < 0 ? -1 : Blocking(fd);
}

bool InCurrentDirectory(const char* path) {
  return strchr(path, '/') == nullptr && strchr(path, '\\') == nullptr;
}

// What stands under a name in the current directory is replaced, never written
// through (that is where members are extracted to).
int OpenReplacing(const char* path) {
  if (!InCurrentDirectory(path)) return OpenNamed(path);
  int fd = open(path, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0) {
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1) {
      if (ftruncate(Blocking(fd), 0) == 0) return fd;
      close(fd);
      return -1;
    }
    close(fd);
    if (unlink(path) != 0) return -1;
  } else if (errno == ELOOP || errno == ENXIO || errno == EAGAIN) {
    // A symbolic link (refused by O_NOFOLLOW), or a FIFO or socket.
    if (unlink(path) != 0) return -1;
  } else if (errno != ENOENT) {
    return -1;
  }
  return CreateNew(path, O_WRONLY);
}

int OpenAppending(const char* path) {
  int fd = OpenRegular(path, O_WRONLY | O_APPEND);
  if (fd < 0 && errno == ENOENT) fd = CreateNew(path, O_WRONLY | O_APPEND);
  return fd;
}

}  // namespace

FILE* OpenStream(const char* path, const char* mode) {
  const bool update = strchr(mode, '+') != nullptr;
  const char kind = mode[0];
  std::optional<SignalsHeld> held;
  int fd;
  if (IsTempName(path)) {
    TempAccess access = kind == 'r' ? TempAccess::kRead
                        : kind == 'a' ? TempAccess::kAppend
                                      : TempAccess::kWrite;
    fd = OpenTempFile(path, access);
  } else if (kind == 'r') {
    fd = OpenRegular(path, update ? O_RDWR : O_RDONLY);
  } else if (kind == 'a') {
    fd = OpenAppending(path);
  } else {
    held.emplace();  // the new file and its note as one step
    fd = OpenReplacing(path);
  }
  if (fd < 0) return nullptr;
  const char* fmode = kind == 'r' ? (update && !IsTempName(path) ? "r+b" : "rb")
                      : kind == 'a' ? "ab"
                                    : "wb";
  FILE* f = fdopen(fd, fmode);
  if (!f) {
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
  bool ok = !ferror(file.f);
  CloseStream(file.f, &ok);
  file.f = nullptr;
  return ok;
}

void CloseQuietly(OpenFile& file) {
  if (file.f) CloseStream(file.f, nullptr);
  file.f = nullptr;
}

void RemoveIfSame(const char* path, const struct stat& st) {
  struct stat now;
  if (S_ISREG(st.st_mode) && lstat(path, &now) == 0 && now.st_dev == st.st_dev &&
      now.st_ino == st.st_ino) {
    unlink(path);
  }
}

int64_t FileLengthOf(FILE* f) {
  struct stat st;
  return fstat(fileno(f), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

bool SeekTo(FILE* f, int64_t offset, int whence) {
  return fseeko(f, static_cast<off_t>(offset), whence) == 0;
}

int64_t TellPos(FILE* f) { return static_cast<int64_t>(ftello(f)); }
