// SPDX-License-Identifier: MIT
#include "platform/win32.h"

#include <errno.h>
#include <fcntl.h>
#include <io.h>

#include <vector>

namespace moxta {

std::wstring Wide(const char* text) {
  // With a length of -1 the count includes the terminating zero, so even an empty text gives n =
  // 1. A count of 0 means the conversion failed, and the caller gets an empty string.
  int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (n <= 0) return std::wstring();
  std::vector<wchar_t> buf(static_cast<size_t>(n));
  MultiByteToWideChar(CP_ACP, 0, text, -1, buf.data(), n);
  return std::wstring(buf.data());
}

std::string Narrow(const wchar_t* text) {
  int n = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::vector<char> buf(static_cast<size_t>(n));
  WideCharToMultiByte(CP_ACP, 0, text, -1, buf.data(), n, nullptr, nullptr);
  return std::string(buf.data());
}

bool HandleIdentity(HANDLE h, FileId* id, DWORD* links) {
  *id = FileId();
  if (links) *links = 0;
  // A device or pipe returns true with the identity and link count still reset. False is kept for
  // a disk handle whose information can't be read.
  if (GetFileType(h) != FILE_TYPE_DISK) return true;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) return false;
  id->volume = info.dwVolumeSerialNumber;
  id->index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  id->regular = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  if (links) *links = info.nNumberOfLinks;
  return true;
}

bool IsDevicePath(const std::wstring& path) {
  // Called with no buffer, it returns the size needed for the full path.
  DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (n == 0) return false;
  std::vector<wchar_t> full(n + 1);
  if (GetFullPathNameW(path.c_str(), n + 1, full.data(), nullptr) == 0) return false;
  // A bare "NUL" expands to "\\.\NUL", so the prefix of the full path tells a device from a file.
  return wcsncmp(full.data(), L"\\\\.\\", 4) == 0;
}

int DescriptorOf(HANDLE h, int flags) {
  // On success the descriptor owns the handle, and closing the descriptor closes both.
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), flags);
  if (fd < 0) {
    CloseHandle(h);
    errno = EMFILE;
  }
  return fd;
}

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

int FailFromLastError() {
  // Call this right after the failed system call, before another one replaces the thread's last
  // error.
  switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      errno = ENOENT;
      break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      errno = EEXIST;
      break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      errno = EACCES;
      break;
    default:
      errno = EIO;
  }
  return -1;
}

}  // namespace moxta
