// SPDX-License-Identifier: MIT
#include "platform/native.h"

#include <aclapi.h>
#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "platform/win32.h"

namespace moxta {

namespace {

// Standard streams carry the same bytes as on every other system: no "\n" to
// "\r\n" translation (the console shows a bare line feed as a new line).
const bool binary_streams = [] {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  return true;
}();

// Opens `path`; a read-only file is never opened for writing (Windows refuses
// that to everyone; Wine running as root would not).
HANDLE Open(const std::wstring& path, DWORD access, DWORD disposition, DWORD flags) {
  HANDLE h = CreateFileW(path.c_str(), access, kShareAll, nullptr, disposition, flags, nullptr);
  BY_HANDLE_FILE_INFORMATION info;
  if (h != INVALID_HANDLE_VALUE && (access & GENERIC_WRITE) != 0 &&
      GetFileInformationByHandle(h, &info) &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    CloseHandle(h);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  return h;
}

// A descriptor for `h` when it is a regular file on a disk.
int RegularOnly(HANDLE h, int flags) {
  if (h == INVALID_HANDLE_VALUE) return FailFromLastError();
  FileId id;
  if (!HandleIdentity(h, &id, nullptr) || !id.regular) {
    CloseHandle(h);
    errno = ENXIO;
    return -1;
  }
  return DescriptorOf(h, flags);
}

// A new file, exclusively: an existing name (a link, even a dangling one,
// included) fails, and no link is followed.
int CreateNew(const std::wstring& path, int flags) {
  HANDLE h = Open(path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT);
  return h == INVALID_HANDLE_VALUE ? FailFromLastError() : DescriptorOf(h, flags);
}

bool SetLength(HANDLE h, int64_t length) {
  LARGE_INTEGER at;
  at.QuadPart = length;
  return SetFilePointerEx(h, at, nullptr, FILE_BEGIN) && SetEndOfFile(h);
}

// A name in another directory is the user's own choice of destination (a
// device such as NUL included): it is written as named.
int OpenNamed(const std::wstring& path) {
  HANDLE h = Open(path, GENERIC_WRITE, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL);
  if (h == INVALID_HANDLE_VALUE) return FailFromLastError();
  if (GetFileType(h) == FILE_TYPE_DISK && !SetLength(h, 0)) {
    CloseHandle(h);
    return FailFromLastError();
  }
  return DescriptorOf(h, _O_WRONLY);
}

bool InCurrentDirectory(const char* path) { return strpbrk(path, "/\\:") == nullptr; }

// Removes the link, or the file with other names, that stands at `path`.
bool RemoveEntry(const std::wstring& path, DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return RemoveDirectoryW(path.c_str());
  return DeleteFileW(path.c_str());
}

DWORD OwnAccessRights(OwnAccess access) {
  return access == OwnAccess::kRead ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
}

int OwnFlags(OwnAccess access) {
  switch (access) {
    case OwnAccess::kRead: return _O_RDONLY;
    case OwnAccess::kAppend: return _O_WRONLY | _O_APPEND;
    default: return _O_WRONLY;
  }
}

std::wstring DirectoryOf(const std::wstring& path) {
  size_t cut = path.find_last_of(L"\\/:");
  return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut + 1);
}

// The final path of an open file, without the "\\?\" the system puts before it.
std::wstring FinalPath(HANDLE h) {
  DWORD n = GetFinalPathNameByHandleW(h, nullptr, 0, FILE_NAME_NORMALIZED);
  if (n == 0) return std::wstring();
  std::vector<wchar_t> buf(n + 1);
  if (GetFinalPathNameByHandleW(h, buf.data(), n + 1, FILE_NAME_NORMALIZED) == 0) {
    return std::wstring();
  }
  std::wstring path = buf.data();
  if (path.compare(0, 8, L"\\\\?\\UNC\\") == 0) return L"\\\\" + path.substr(8);
  if (path.compare(0, 4, L"\\\\?\\") == 0) return path.substr(4);
  return path;
}

// Gives the new file what the archive had besides its bytes: its attributes
// (hidden, system, archive) and its own access control entries. Owner and
// group stay the user's: Windows lets only privileged users give files away.
void CopyDressing(HANDLE from, HANDLE to) {
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(from, &info)) {
    FILE_BASIC_INFO basic = {};
    basic.FileAttributes = info.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                                    FILE_ATTRIBUTE_ARCHIVE);
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    SetFileInformationByHandle(to, FileBasicInfo, &basic, sizeof basic);
  }
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (GetSecurityInfo(from, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                      nullptr, &sd) == ERROR_SUCCESS) {
    SetSecurityInfo(to, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, dacl, nullptr);
    LocalFree(sd);
  }
}

}  // namespace

bool FdIdentity(int fd, FileId* id) { return HandleIdentity(HandleOf(fd), id, nullptr); }

namespace {

// The stamp from the size and last write time the system reports.
void FillStamp(DWORD size_high, DWORD size_low, const FILETIME& written, FileStamp* stamp) {
  stamp->length = (static_cast<int64_t>(size_high) << 32) | size_low;
  stamp->modified = (static_cast<int64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime;
  stamp->changed = stamp->modified;
}

}  // namespace

bool FdStamp(int fd, FileStamp* stamp) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(HandleOf(fd), &info)) return false;
  FillStamp(info.nFileSizeHigh, info.nFileSizeLow, info.ftLastWriteTime, stamp);
  return true;
}

bool CurrentDirectoryWritable() { return _waccess(L".", 2) == 0; }

bool FdIdentityAndStamp(int fd, FileId* id, FileStamp* stamp) {
  return FdIdentity(fd, id) && FdStamp(fd, stamp);
}

bool PathIdentityAndStamp(const char* path, FileId* id, FileStamp* stamp) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!PathIdentity(path, id) ||
      !GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &data)) {
    return false;
  }
  FillStamp(data.nFileSizeHigh, data.nFileSizeLow, data.ftLastWriteTime, stamp);
  return true;
}

bool PathIdentity(const char* path, FileId* id) {
  HANDLE h = Open(Wide(path), FILE_READ_ATTRIBUTES, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = HandleIdentity(h, id, nullptr);
  CloseHandle(h);
  return ok;
}

bool NameTaken(const char* name) {
  if (GetFileAttributesW(Wide(name).c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  DWORD error = GetLastError();
  return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

int OpenForReading(const char* path, bool update) {
  std::wstring w = Wide(path);
  if (IsDevicePath(w)) {
    errno = ENXIO;
    return -1;
  }
  DWORD access = GENERIC_READ | (update ? GENERIC_WRITE : 0);
  return RegularOnly(Open(w, access, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL),
                     update ? _O_RDWR : _O_RDONLY);
}

// What stands under a name in the current directory is replaced, never written
// through (that is where members are extracted to). A device name can't be
// made into a file there and fails.
int OpenReplacing(const char* path) {
  std::wstring w = Wide(path);
  if (!InCurrentDirectory(path)) return OpenNamed(w);
  if (IsDevicePath(w)) {
    errno = ENXIO;
    return -1;
  }
  DWORD attributes = GetFileAttributesW(w.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    if (GetLastError() != ERROR_FILE_NOT_FOUND) return FailFromLastError();
  } else if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    if (!RemoveEntry(w, attributes)) return FailFromLastError();
  } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    errno = EISDIR;
    return -1;
  } else {
    HANDLE h = Open(w, GENERIC_WRITE, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT);
    if (h == INVALID_HANDLE_VALUE) return FailFromLastError();
    FileId id;
    DWORD links = 0;
    if (HandleIdentity(h, &id, &links) && id.regular && links == 1) {
      if (SetLength(h, 0)) return DescriptorOf(h, _O_WRONLY);
      CloseHandle(h);
      return FailFromLastError();
    }
    CloseHandle(h);
    if (!RemoveEntry(w, attributes)) return FailFromLastError();
  }
  return CreateNew(w, _O_WRONLY);
}

int OpenAppending(const char* path) {
  std::wstring w = Wide(path);
  if (IsDevicePath(w)) {
    errno = ENXIO;
    return -1;
  }
  int fd = RegularOnly(Open(w, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL),
                       _O_WRONLY | _O_APPEND);
  if (fd < 0 && errno == ENOENT) fd = CreateNew(w, _O_WRONLY | _O_APPEND);
  return fd;
}

int CreateNewFile(const char* path) {
  std::wstring w = Wide(path);
  if (IsDevicePath(w)) {
    errno = ENXIO;
    return -1;
  }
  return CreateNew(w, _O_WRONLY);
}

bool CloseFd(int fd) { return _close(fd) == 0; }

bool NamesDifferExactly() { return false; }

int CreateOwn(const char* path, OwnAccess access, FileId* id) {
  std::wstring w = Wide(path);
  HANDLE h = Open(w, OwnAccessRights(access), CREATE_NEW,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT);
  if (h == INVALID_HANDLE_VALUE) return FailFromLastError();
  if (!HandleIdentity(h, id, nullptr)) {
    CloseHandle(h);
    DeleteFileW(w.c_str());
    errno = EIO;
    return -1;
  }
  return DescriptorOf(h, OwnFlags(access));
}

int OpenOwn(const char* path, OwnAccess access, const FileId& id) {
  HANDLE h = Open(Wide(path), OwnAccessRights(access), OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT);
  FileId now;
  if (h != INVALID_HANDLE_VALUE && HandleIdentity(h, &now, nullptr) && now.regular &&
      SameFile(now, id)) {
    return DescriptorOf(h, OwnFlags(access));
  }
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  errno = ENOENT;
  return -1;
}

// The file is deleted through a handle on it, so only the file checked goes.
void RemoveIfSame(const char* path, const FileId& id) {
  if (!id.regular) return;
  HANDLE h = Open(Wide(path), DELETE | FILE_READ_ATTRIBUTES, OPEN_EXISTING,
                  FILE_FLAG_OPEN_REPARSE_POINT);
  if (h == INVALID_HANDLE_VALUE) return;
  FileId now;
  if (HandleIdentity(h, &now, nullptr) && now.regular && SameFile(now, id)) {
    FILE_DISPOSITION_INFO gone = {};
    gone.DeleteFile = TRUE;
    SetFileInformationByHandle(h, FileDispositionInfo, &gone, sizeof gone);
  }
  CloseHandle(h);
}

void RemoveName(const char* path) { DeleteFileW(Wide(path).c_str()); }

bool TruncateFd(int fd, int64_t length) { return SetLength(HandleOf(fd), length); }

bool TruncateName(const char* path, int64_t length) {
  HANDLE h = Open(Wide(path), GENERIC_WRITE, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = SetLength(h, length);
  CloseHandle(h);
  return ok;
}

bool WriteAt(int fd, int64_t offset, const void* bytes, size_t size) {
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset));
  at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
  DWORD written = 0;
  return WriteFile(HandleOf(fd), bytes, static_cast<DWORD>(size), &written, &at) &&
         written == size;
}

int64_t ReadAt(int fd, int64_t offset, void* bytes, size_t size) {
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset));
  at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
  DWORD got = 0;
  if (ReadFile(HandleOf(fd), bytes, static_cast<DWORD>(size), &got, &at)) return got;
  return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
}

bool SyncFd(int fd) { return FlushFileBuffers(HandleOf(fd)); }

std::string MakePrivateDirectory() {
  wchar_t base[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, base);
  if (n == 0 || n > MAX_PATH) return std::string();
  // A directory made new inherits the user's temporary directory's access
  // list, which lets only its owner in.
  static LONG counter = 0;
  for (int tries = 0; tries < 1000; ++tries) {
    wchar_t name[64];
    swprintf(name, 64, L"moxta-%lu-%ld", static_cast<unsigned long>(GetCurrentProcessId()),
             static_cast<long>(InterlockedIncrement(&counter)));
    std::wstring path = std::wstring(base) + name;
    if (CreateDirectoryW(path.c_str(), nullptr)) return Narrow(path.c_str());
    if (GetLastError() != ERROR_ALREADY_EXISTS) return std::string();
  }
  return std::string();
}

void RemoveEmptyDirectory(const char* path) { RemoveDirectoryW(Wide(path).c_str()); }

int MakeFileBeside(const char* archive, NewFileBeside* file) {
  std::wstring target = Wide(archive);
  // Opening for writing without truncating shows that the archive may be
  // written.
  HANDLE old = Open(target, GENERIC_WRITE | READ_CONTROL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  if (old != INVALID_HANDLE_VALUE) {
    FileId id;
    if (!HandleIdentity(old, &id, nullptr) || !id.regular) {
      CloseHandle(old);
      return -1;
    }
    std::wstring real = FinalPath(old);
    if (!real.empty()) target = real;
    file->replaces = true;
  } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
    return -1;
  }
  file->target = Narrow(target.c_str());
  std::wstring dir = DirectoryOf(target);
  HANDLE h = INVALID_HANDLE_VALUE;
  std::wstring temp;
  const DWORD seed = GetCurrentProcessId() * 7919u + GetTickCount();
  for (DWORD n = 0; n < 1000 && h == INVALID_HANDLE_VALUE; ++n) {
    wchar_t name[32];
    swprintf(name, 32, L"moxta-%08lx", static_cast<unsigned long>(seed + n * 104729u));
    temp = dir + name;
    h = Open(temp, GENERIC_WRITE | WRITE_DAC, CREATE_NEW,
             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT);
    if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (h != INVALID_HANDLE_VALUE && file->replaces) CopyDressing(old, h);
  if (file->replaces) CloseHandle(old);
  if (h == INVALID_HANDLE_VALUE) return -1;
  file->temp = Narrow(temp.c_str());
  if (!HandleIdentity(h, &file->id, nullptr)) file->id = FileId();
  return DescriptorOf(h, _O_WRONLY);
}

bool PutBeside(const NewFileBeside& file) {
  std::wstring temp = Wide(file.temp.c_str()), target = Wide(file.target.c_str());
  if (!file.replaces) {
    // Without MOVEFILE_REPLACE_EXISTING the rename fails when the name was
    // taken meanwhile.
    return MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
  }
  // The archive must not be open at this point: see LetArchiveGoForRename.
  // Another program may still hold it open for a moment without the archive's
  // lock (a run looking whether the name exists, a virus scanner, an indexer),
  // and Windows refuses to replace an open file: the rename is tried again for
  // up to two seconds.
  for (int tries = 0;; ++tries) {
    if (MoveFileExW(temp.c_str(), target.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return true;
    }
    DWORD error = GetLastError();
    if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || tries == 100) {
      return false;
    }
    Sleep(20);
  }
}

}  // namespace moxta
