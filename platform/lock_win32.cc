// SPDX-License-Identifier: MIT
#include "platform/lock.h"

#include <fcntl.h>
#include <io.h>

#include <vector>

#include "platform/native.h"
#include "platform/session.h"
#include "platform/win32.h"

namespace moxta {

namespace {

// Windows can't rename a file over one that is open, so runs must not wait for
// an archive's lock with the archive open: they wait for a named mutex of the
// archive's name instead. An update holds its name's mutex from start to end
// (the archive's own lock can then be let go just before a rewrite renames the
// new file over it, and no other run opens the archive meanwhile); a reading
// command holds it only while it opens the archive and takes its shared lock.
// The session's lock record keeps the mutex an update holds.

// Byte-range locks on Windows keep others from reading the range, so the lock
// lies far past any archive's end.
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;

bool WaitFor(HANDLE h, bool exclusive) {
  OVERLAPPED at = {};
  at.OffsetHigh = kLockOffsetHigh;
  return LockFileEx(h, exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0, 0, 1, 0, &at);
}

// The mutex of the archive name `path`, taken; null when it can't be had.
HANDLE TakeName(const std::string& path) {
  std::wstring wide = Wide(path.c_str());
  DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return nullptr;
  std::vector<wchar_t> full(n + 1);
  DWORD len = GetFullPathNameW(wide.c_str(), n + 1, full.data(), nullptr);
  if (len == 0 || len > n) return nullptr;
  CharUpperBuffW(full.data(), len);  // names are case-blind
  uint64_t hash = 14695981039346656037ull;
  for (DWORD i = 0; i < len; ++i) hash = (hash ^ static_cast<uint16_t>(full[i])) * 1099511628211ull;
  wchar_t name[64];
  swprintf(name, 64, L"Local\\moxta-archive-%016llx", static_cast<unsigned long long>(hash));
  HANDLE m = CreateMutexW(nullptr, FALSE, name);
  if (!m) return nullptr;
  DWORD got = WaitForSingleObject(m, INFINITE);
  if (got != WAIT_OBJECT_0 && got != WAIT_ABANDONED) {
    CloseHandle(m);
    return nullptr;
  }
  return m;
}

void LetGo(HANDLE* m) {
  if (*m) {
    ReleaseMutex(*m);
    CloseHandle(*m);
  }
  *m = nullptr;
}

// Opens the archive for locking; null when no regular file stands under the
// name (`missing` tells whether nothing does).
HANDLE OpenArchive(const std::string& path, FileId* id, bool* missing) {
  HANDLE h = CreateFileW(Wide(path.c_str()).c_str(), GENERIC_READ, kShareAll, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  *missing = h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_NOT_FOUND;
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  if (!HandleIdentity(h, id, nullptr) || !id->regular) {
    CloseHandle(h);
    return nullptr;
  }
  return h;
}

bool StillStands(const std::string& path, const FileId& id) {
  FileId now;
  return PathIdentity(path.c_str(), &now) && SameFile(now, id);
}

}  // namespace

ArchiveLock::~ArchiveLock() {
  if (nested) {
    --held->depth;
    return;
  }
  if (!held || (fd < 0 && dir_fd < 0)) return;
  if (fd >= 0 && fd == held->fd) _close(fd);  // closing the handle lets its lock go
  if (dir_fd >= 0) {
    HANDLE m = static_cast<HANDLE>(held->name_mutex);
    LetGo(&m);
  }
  *held = HeldLock();
  fd = dir_fd = -1;
}

void LockArchive(const std::string& path, bool exclusive, bool may_create, ArchiveLock* lock) {
  HeldLock& held = CurrentSession().held;
  lock->held = &held;
  HANDLE name = TakeName(path);
  FileId id;
  bool missing = false;
  HANDLE h = OpenArchive(path, &id, &missing);
  if (h && held.depth > 0 && !held.dir_only && SameFile(held.id, id)) {
    CloseHandle(h);
    LetGo(&name);
    ++held.depth;
    lock->nested = true;
    return;
  }
  // The file is followed while it is replaced under another spelling of its
  // name (the name's own mutex keeps other runs from replacing it meanwhile).
  bool locked = false;
  while (h) {
    locked = WaitFor(h, exclusive);
    if (!locked || StillStands(path, id)) break;
    CloseHandle(h);
    h = OpenArchive(path, &id, &missing);
  }
  if (h && locked) {
    lock->fd = DescriptorOf(h, _O_RDONLY);
    held.depth = 1;
    held.dir_only = false;
    held.id = id;
    held.fd = lock->fd;
  } else if (h) {
    CloseHandle(h);  // no locks on this file system: go on without one
  } else if (!missing || !may_create) {
    LetGo(&name);
    return;
  } else {
    held.depth = 1;
    held.dir_only = true;
  }
  if (exclusive && name) {
    held.name_mutex = name;
    lock->dir_fd = 0;  // marks the name's mutex as held
  } else {
    LetGo(&name);
  }
}

void LockMadeArchive(const std::string& path, ArchiveLock* lock) {
  if (!lock->held) return;
  HeldLock& held = *lock->held;
  if (!held.dir_only || held.depth == 0) return;
  FileId id;
  bool missing = false;
  HANDLE h = OpenArchive(path, &id, &missing);
  if (h && WaitFor(h, true)) {
    lock->fd = DescriptorOf(h, _O_RDONLY);
    held.dir_only = false;
    held.id = id;
    held.fd = lock->fd;
  } else if (h) {
    CloseHandle(h);
  }
}

int LockedArchiveStands(const std::string& path) {
  const HeldLock& held = CurrentSession().held;
  if (held.depth == 0) return -1;
  FileId now;
  if (!PathIdentity(path.c_str(), &now)) {
    return held.dir_only && GetLastError() == ERROR_FILE_NOT_FOUND ? 1 : 0;
  }
  return !held.dir_only && SameFile(now, held.id) ? 1 : 0;
}

void LetArchiveGoForRename() {
  HeldLock& held = CurrentSession().held;
  if (held.fd < 0 || !held.name_mutex) return;  // without the name's mutex the lock stays
  _close(held.fd);
  held.fd = -1;
}

}  // namespace moxta
