// SPDX-License-Identifier: MIT
#include "platform/progdir.h"

#include <limits.h>

#include <vector>

#include "platform/path.h"

#ifdef _WIN32
#include "platform/win32.h"
#else
#include <unistd.h>
#endif

namespace moxta {

namespace {

// The running executable's path as the system reports it; empty when it can't.
std::string ExecutablePath() {
#ifdef _WIN32
  std::vector<wchar_t> buf(MAX_PATH + 1);
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return std::string();
    if (n < buf.size()) return Narrow(buf.data());
    buf.resize(buf.size() * 2);  // the name was cut: try again with more room
  }
#else
  std::vector<char> buf(PATH_MAX + 1);
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return std::string();
    if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<size_t>(n));
    buf.resize(buf.size() * 2);
  }
#endif
}

}  // namespace

std::string ProgramDirectory(const char* argv0) {
  std::string given = argv0 ? argv0 : "";
  PathParts parts = SplitPath(given, false);
  if (!parts.drive.empty() || !parts.dir.empty()) return parts.drive + parts.dir;
  PathParts exe = SplitPath(ExecutablePath(), false);
  return exe.drive + exe.dir;
}

}  // namespace moxta
