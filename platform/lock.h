// SPDX-License-Identifier: MIT
// Locks that keep commands on one archive from interleaving: an update holds
// an exclusive lock on the archive for its whole length, a reading command a
// shared one. Advisory locks on the archive file itself (flock; on Windows
// LockFileEx, with a mutex of the archive's name that waiting runs wait for, so
// that none holds the archive open while it waits), so a second update waits
// for the first.
#pragma once

#include <string>

#include "platform/native.h"

namespace moxta {

// The archive lock a session holds, for nested takes and the rewrite check.
struct HeldLock {
  int depth = 0;
  bool dir_only = false;  // the directory is locked: the archive did not exist
  FileId id;              // the locked archive
  int fd = -1;            // Windows: the locked archive, while it is open
  void* name_mutex = nullptr;  // Windows: the mutex of the name an update holds
};

// One take of a lock; the current session's record (platform/session.h) says
// what its session holds.
struct ArchiveLock {
  int fd = -1;       // the locked archive
  int dir_fd = -1;   // its directory, locked while a new archive is made
  bool nested = false;  // the session already held this archive's lock
  HeldLock* held = nullptr;  // the record of the session that took it

  ArchiveLock() = default;
  ~ArchiveLock();
  ArchiveLock(const ArchiveLock&) = delete;
  ArchiveLock& operator=(const ArchiveLock&) = delete;
};

// Waits for and takes the lock of the archive at `path`: exclusive or shared.
// The lock is on the file that still stands under the name once it is held (a
// rewrite that renamed a new file over the archive meanwhile is followed). When
// no archive is there and `may_create` is set, the archive's directory is
// locked instead, so that two runs don't make the same new archive at once;
// call LockMadeArchive once the file exists. A name that holds no regular file
// is left unlocked: the command reports it as it would without the lock. A
// lock the run already holds on the same file is taken again without waiting.
void LockArchive(const std::string& path, bool exclusive, bool may_create, ArchiveLock* lock);

// After the archive at `path` was made under the directory lock: locks the new
// file exclusively and lets the directory go.
void LockMadeArchive(const std::string& path, ArchiveLock* lock);

// For a rewrite about to rename a new file over `path`: 1 when the run holds a
// lock on the file that stands there now (or on its directory while no file
// does), 0 when the file under the name is not the locked one, -1 when the run
// holds no archive lock.
int LockedArchiveStands(const std::string& path);

// For a rewrite that is about to rename a new file over the locked archive:
// where the system can't rename over an open file (Windows), lets the archive
// file go while the run keeps its hold on the archive's name. Does nothing on
// POSIX systems.
void LetArchiveGoForRename();

}  // namespace moxta
