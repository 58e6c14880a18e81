// SPDX-License-Identifier: MIT
#include "platform/lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/session.h"

namespace moxta {

namespace {

int WaitFor(int fd, int op) {
  while (flock(fd, op) != 0) {
    if (errno != EINTR) return -1;
  }
  return 0;
}

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

int OpenDirectory(const std::string& path) {
  return open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Opens the archive for locking; -1 when no regular file stands under the name.
int OpenArchive(const std::string& path, FileId* id) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  if (!FdIdentity(fd, id) || !id->regular) {
    close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

bool StillStands(const std::string& path, const FileId& id) {
  FileId now;
  return PathIdentity(path.c_str(), &now) && SameFile(now, id);
}

void CloseFd(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

}  // namespace

ArchiveLock::~ArchiveLock() {
  if (nested) {
    --held->depth;
    return;
  }
  if (held && (fd >= 0 || dir_fd >= 0)) *held = HeldLock();
  CloseFd(&fd);
  CloseFd(&dir_fd);
}

void LockArchive(const std::string& path, bool exclusive, bool may_create, ArchiveLock* lock) {
  const int op = exclusive ? LOCK_EX : LOCK_SH;
  HeldLock& held = CurrentSession().held;
  lock->held = &held;
  for (;;) {
    // Updates pass through the directory's lock, shared, so that a run making
    // a new archive there is never overtaken between making the file and
    // locking it.
    int dir = exclusive ? OpenDirectory(path) : -1;
    if (dir >= 0) WaitFor(dir, LOCK_SH);
    FileId id;
    int fd = OpenArchive(path, &id);
    if (fd >= 0) {
      if (held.depth > 0 && !held.dir_only && SameFile(held.id, id)) {
        close(fd);
        CloseFd(&dir);
        ++held.depth;
        lock->nested = true;
        return;
      }
      int locked = WaitFor(fd, op);
      CloseFd(&dir);
      if (locked != 0) {  // no locks on this file system: go on without one
        close(fd);
        return;
      }
      if (StillStands(path, id)) {
        lock->fd = fd;
        held.depth = 1;
        held.dir_only = false;
        held.id = id;
        return;
      }
      close(fd);  // replaced while we waited: lock what stands there now
      continue;
    }
    if (errno != ENOENT || !may_create || dir < 0) {
      CloseFd(&dir);
      return;
    }
    // Upgrading releases the shared lock first; look again once it is held.
    if (WaitFor(dir, LOCK_EX) != 0) {
      CloseFd(&dir);
      return;
    }
    if (access(path.c_str(), F_OK) == 0) {
      CloseFd(&dir);
      continue;
    }
    lock->dir_fd = dir;
    held.depth = 1;
    held.dir_only = true;
    return;
  }
}

void LockMadeArchive(const std::string& path, ArchiveLock* lock) {
  if (lock->dir_fd < 0) return;
  HeldLock& held = *lock->held;
  FileId id;
  int fd = OpenArchive(path, &id);
  if (fd >= 0 && WaitFor(fd, LOCK_EX) == 0) {
    lock->fd = fd;
    held.dir_only = false;
    held.id = id;
  } else if (fd >= 0) {
    close(fd);
  }
  CloseFd(&lock->dir_fd);
}

int LockedArchiveStands(const std::string& path) {
  const HeldLock& held = CurrentSession().held;
  if (held.depth == 0) return -1;
  FileId now;
  if (!PathIdentity(path.c_str(), &now)) return held.dir_only && errno == ENOENT ? 1 : 0;
  return !held.dir_only && SameFile(now, held.id) ? 1 : 0;
}

void LetArchiveGoForRename() {}

}  // namespace moxta
