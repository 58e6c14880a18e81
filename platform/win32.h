// SPDX-License-Identifier: MIT
// Helpers that the platform layer's Windows sources share: names as the wide
// strings the system takes, file identity and descriptors over handles.
#pragma once

#include <windows.h>

#include <string>

#include "platform/native.h"

namespace moxta {

// Every handle the platform opens lets other runs read, write, delete and
// rename the file, as POSIX systems do.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// `text` in the code page of the C library's narrow names (and of argv).
std::wstring Wide(const char* text);
std::string Narrow(const wchar_t* text);

// Identity of an open handle; a device or pipe is no regular file and has no
// identity. `links` (may be null) receives the number of names the file has.
bool HandleIdentity(HANDLE h, FileId* id, DWORD* links);

// True when the system takes `path` for a device ("CON", "NUL", "COM1.txt",
// "\\.\pipe\x"), not a file.
bool IsDevicePath(const std::wstring& path);

// Wraps `h` in a C library descriptor with `flags` (_O_RDONLY, _O_WRONLY,
// _O_RDWR, _O_APPEND); -1 (the handle closed) on failure.
int DescriptorOf(HANDLE h, int flags);
HANDLE HandleOf(int fd);

// Sets errno from GetLastError() for callers that look at it; returns -1.
int FailFromLastError();

}  // namespace moxta
