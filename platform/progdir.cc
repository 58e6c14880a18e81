#include "platform/progdir.h"

#include <limits.h>
#include <unistd.h>

#include <vector>

#include "platform/path.h"

namespace moxta {

std::string ProgramDirectory(const char* argv0) {
  std::string given = argv0 ? argv0 : "";
  PathParts parts = SplitPath(given, false);
  if (!parts.drive.empty() || !parts.dir.empty()) return parts.drive + parts.dir;

  std::vector<char> buf(PATH_MAX + 1);
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return std::string();
    if (static_cast<size_t>(n) < buf.size()) {
      std::string exe(buf.data(), static_cast<size_t>(n));
      size_t slash = exe.rfind('/');
      return slash == std::string::npos ? std::string() : exe.substr(0, slash + 1);
    }
    buf.resize(buf.size() * 2);
  }
}

}  // namespace moxta
