// SPDX-License-Identifier: MIT
#include "platform/native.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace moxta {

namespace {

FileId IdOf(const struct stat& st) {
  FileId id;
  id.volume = static_cast<uint64_t>(st.st_dev);
  id.index = static_cast<uint64_t>(st.st_ino);
  id.regular = S_ISREG(st.st_mode);
  return id;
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
  // The non-blocking mode only kept a FIFO from blocking the open: on a
  // regular file reads and writes never block, so it may stay.
  return fd;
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

int OwnFlags(OwnAccess access) {
  switch (access) {
    case OwnAccess::kRead: return O_RDONLY;
    case OwnAccess::kAppend: return O_WRONLY | O_APPEND;
    default: return O_WRONLY;
  }
}

}  // namespace

bool FdIdentity(int fd, FileId* id) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  *id = IdOf(st);
  return true;
}

namespace {

void StampOf(const struct stat& st, FileStamp* stamp) {
  stamp->length = static_cast<int64_t>(st.st_size);
#if defined(__APPLE__)
  stamp->modified = static_cast<int64_t>(st.st_mtimespec.tv_sec) * 1000000000 + st.st_mtimespec.tv_nsec;
  stamp->changed = static_cast<int64_t>(st.st_ctimespec.tv_sec) * 1000000000 + st.st_ctimespec.tv_nsec;
#else
  stamp->modified = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  stamp->changed = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
#endif
}

}  // namespace

bool FdStamp(int fd, FileStamp* stamp) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  StampOf(st, stamp);
  return true;
}

bool CurrentDirectoryWritable() { return access(".", W_OK) == 0; }

bool FdIdentityAndStamp(int fd, FileId* id, FileStamp* stamp) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  *id = IdOf(st);
  StampOf(st, stamp);
  return true;
}

bool PathIdentityAndStamp(const char* path, FileId* id, FileStamp* stamp) {
  struct stat st;
  if (stat(path, &st) != 0) return false;
  *id = IdOf(st);
  StampOf(st, stamp);
  return true;
}

bool PathIdentity(const char* path, FileId* id) {
  struct stat st;
  if (stat(path, &st) != 0) return false;
  *id = IdOf(st);
  return true;
}

bool NameTaken(const char* name) {
  struct stat st;
  return lstat(name, &st) == 0;
}

int OpenForReading(const char* path, bool update) {
  return OpenRegular(path, update ? O_RDWR : O_RDONLY);
}

// What stands under a name in the current directory is replaced, never written
// through (that is where members are extracted to).
int OpenReplacing(const char* path) {
  if (!InCurrentDirectory(path)) return OpenNamed(path);
  // Most names are new: the exclusive creation alone makes them.
  int fd = CreateNew(path, O_WRONLY);
  if (fd >= 0 || errno != EEXIST) return fd;
  fd = open(path, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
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

int CreateNewFile(const char* path) { return CreateNew(path, O_WRONLY); }

bool CloseFd(int fd) { return close(fd) == 0; }

bool NamesDifferExactly() { return true; }

int CreateOwn(const char* path, OwnAccess access, FileId* id) {
  int fd = open(path, OwnFlags(access) | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0 && !FdIdentity(fd, id)) {
    close(fd);
    unlink(path);
    errno = EIO;
    return -1;
  }
  return fd;
}

int OpenOwn(const char* path, OwnAccess access, const FileId& id) {
  int fd = open(path, OwnFlags(access) | O_NOFOLLOW | O_CLOEXEC);
  FileId now;
  if (fd >= 0 && FdIdentity(fd, &now) && SameFile(now, id)) return fd;
  if (fd >= 0) close(fd);
  errno = ENOENT;
  return -1;
}

void RemoveIfSame(const char* path, const FileId& id) {
  struct stat now;
  if (id.regular && lstat(path, &now) == 0 && SameFile(IdOf(now), id)) unlink(path);
}

void RemoveName(const char* path) { unlink(path); }

bool TruncateFd(int fd, int64_t length) { return ftruncate(fd, static_cast<off_t>(length)) == 0; }

bool TruncateName(const char* path, int64_t length) {
  return truncate(path, static_cast<off_t>(length)) == 0;
}

bool WriteAt(int fd, int64_t offset, const void* bytes, size_t size) {
  // pwrite ignores the offset on a descriptor in append mode.
  int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_APPEND) == 0 &&
         pwrite(fd, bytes, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
}

int64_t ReadAt(int fd, int64_t offset, void* bytes, size_t size) {
  return static_cast<int64_t>(pread(fd, bytes, size, static_cast<off_t>(offset)));
}

bool SyncFd(int fd) { return fsync(fd) == 0; }

std::string MakePrivateDirectory() {
  const char* tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/moxta-XXXXXX";
  return mkdtemp(&pattern[0]) ? pattern : std::string();
}

void RemoveEmptyDirectory(const char* path) { rmdir(path); }

int MakeFileBeside(const char* archive, NewFileBeside* file) {
  struct stat st;
  mode_t mode;
  if (stat(archive, &st) == 0) {
    if (!S_ISREG(st.st_mode)) return -1;
    int probe = open(archive, O_WRONLY | O_NONBLOCK | O_CLOEXEC);  // opens without truncating
    if (probe < 0) return -1;
    close(probe);
    char* real = realpath(archive, nullptr);
    if (!real) return -1;
    file->target = real;
    file->replaces = true;
    free(real);
    mode = st.st_mode & 07777;
  } else {
    file->target = archive;
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  size_t slash = file->target.rfind('/');
  std::string dir = slash == std::string::npos ? "" : file->target.substr(0, slash + 1);
  std::string pattern = dir + "moxta-XXXXXX";
  int fd = mkstemp(&pattern[0]);
  if (fd < 0) return -1;
  file->temp = pattern;
  if (!FdIdentity(fd, &file->id)) file->id = FileId();
  // The archive keeps its owner and group where the user may set them (a
  // failure leaves the user's own), then its permission bits.
  if (file->replaces && fchown(fd, st.st_uid, st.st_gid) != 0 && fchown(fd, -1, st.st_gid) != 0) {
    // Not ours to give away: the new file stays the user's.
  }
  if (fchmod(fd, mode) != 0) {
    close(fd);
    unlink(file->temp.c_str());
    return -1;
  }
  return fd;
}

bool PutBeside(const NewFileBeside& file) {
  if (file.replaces) return rename(file.temp.c_str(), file.target.c_str()) == 0;
  if (link(file.temp.c_str(), file.target.c_str()) == 0) {
    unlink(file.temp.c_str());
    return true;
  }
  // File systems without hard links: the lock on the directory still keeps
  // other runs from making the archive meanwhile.
  return errno != EEXIST && access(file.target.c_str(), F_OK) != 0 &&
         rename(file.temp.c_str(), file.target.c_str()) == 0;
}

}  // namespace moxta
