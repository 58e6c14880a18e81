// SPDX-License-Identifier: MIT
// The file-system primitives that differ between POSIX systems and Windows;
// file.cc, tempfiles.cc and the archive writer build on them. Descriptors are
// C library descriptors on both (on Windows they wrap handles that never pass
// to child processes and let other runs read, write and delete the file).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace moxta {

// The identity of a file: device and inode on POSIX systems, volume serial
// number and file index on Windows.
struct FileId {
  uint64_t volume = 0;
  uint64_t index = 0;
  bool regular = false;  // a regular file (not a directory, device, FIFO or socket)
};

inline bool SameFile(const FileId& a, const FileId& b) {
  return a.volume == b.volume && a.index == b.index;
}

// Identity of the open descriptor's file. False when the system can't tell.
bool FdIdentity(int fd, FileId* id);

// What changes when a file is written: its length and its modification and
// status-change times (on Windows the last write time), to the finest step
// the system keeps.
struct FileStamp {
  int64_t length = -1;
  int64_t modified = 0;
  int64_t changed = 0;
};
inline bool SameStamp(const FileStamp& a, const FileStamp& b) {
  return a.length == b.length && a.modified == b.modified && a.changed == b.changed;
}
// The stamp of the open descriptor's file. False when the system can't tell.
bool FdStamp(int fd, FileStamp* stamp);
// Whether the user may make files in the current directory.
bool CurrentDirectoryWritable();
// FdIdentity and FdStamp at once.
bool FdIdentityAndStamp(int fd, FileId* id, FileStamp* stamp);
// PathIdentity and the stamp of the file `path` names (of any kind), at once.
bool PathIdentityAndStamp(const char* path, FileId* id, FileStamp* stamp);
// Identity of the file `path` names, links followed. False when there is none.
bool PathIdentity(const char* path, FileId* id);
// True when something (a file, a directory, a link, even a dangling one)
// holds `name`.
bool NameTaken(const char* name);

// Opens a regular file for reading (`update`: reading and writing), never
// blocking; a directory, FIFO, device or socket fails as if missing.
int OpenForReading(const char* path, bool update);
// Opens `path` for writing from its start, as OpenStream's "wb" describes.
int OpenReplacing(const char* path);
// Opens a regular file for appending, or makes a new one exclusively.
int OpenAppending(const char* path);

// Makes a new regular file at `path` for writing, exclusively (never through a
// link), as OpenReplacing makes one for a name nothing holds. -1 with errno
// EEXIST when the name is taken.
int CreateNewFile(const char* path);
// Closes a descriptor; false when the close reports an error (of a write).
bool CloseFd(int fd);
// Whether two names in one directory that differ in more than the case of
// ASCII letters always name two files: true on POSIX systems (a directory
// that folds case folds no more for ASCII names), false on Windows, where a
// short name can stand for a long one.
bool NamesDifferExactly();

enum class OwnAccess { kRead, kWrite, kAppend };
// Makes a new file at `path` exclusively (never through a link, readable and
// writable by the owner only) and fills `id`. -1 with errno EEXIST when the name
// is taken.
int CreateOwn(const char* path, OwnAccess access, FileId* id);
// Opens the file the run made at `path` (without following a link) only when
// it still is the file `id` describes; -1 with errno ENOENT otherwise.
int OpenOwn(const char* path, OwnAccess access, const FileId& id);

// Removes `path` when it is still the regular file `id` describes.
void RemoveIfSame(const char* path, const FileId& id);
// Removes the name `path`.
void RemoveName(const char* path);

bool TruncateFd(int fd, int64_t length);
// Cuts the file `path` names back to `length` bytes.
bool TruncateName(const char* path, int64_t length);
// Writes `size` bytes at `offset`, whatever the descriptor's mode and position.
bool WriteAt(int fd, int64_t offset, const void* bytes, size_t size);
// Reads up to `size` bytes at `offset` into `bytes`; the count read (0 at the
// end), or -1 on an error. Several threads may read one descriptor so at once.
// On POSIX systems the descriptor's position stays; on Windows it moves, so a
// caller seeks before it reads on in order.
int64_t ReadAt(int fd, int64_t offset, void* bytes, size_t size);
// Puts what was written to the descriptor on the disk.
bool SyncFd(int fd);

// Makes a new directory of the owner's only (mode 0700 on POSIX systems) under
// the system's directory for temporary files (TMPDIR, else /tmp; on Windows
// the user's temporary directory), under a fresh "moxta-" name. "" on failure.
std::string MakePrivateDirectory();
// Removes the directory `path` when it is empty.
void RemoveEmptyDirectory(const char* path);

// A file built beside an archive that is then put in the archive's place.
struct NewFileBeside {
  std::string target;     // the archive's real path (links resolved)
  std::string temp;       // the new file
  bool replaces = false;  // an archive stands under the name
  FileId id;              // the new file's identity
};

// Makes the new file for `archive` in the archive's directory and returns its
// descriptor, open for writing. An existing archive lends it its permission
// bits, and its owner and group where the user may set them (on Windows: its
// attributes and access control list). -1 when the archive exists but is not a
// regular file or may not be written, or when no file can be made beside it.
int MakeFileBeside(const char* archive, NewFileBeside* file);
// Puts the complete new file in the archive's place: over the archive
// (`replaces`), or under a name that must still be free.
bool PutBeside(const NewFileBeside& file);

}  // namespace moxta
