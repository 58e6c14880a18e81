// SPDX-License-Identifier: MIT
#include "platform/path.h"

namespace moxta {

namespace {

// Cuts a path into drive, directory, base name and extension, and joins such parts again.
// Splitting works by position alone and never asks the file system, so "a/b" gives the base name
// "b" even if that is a directory.
bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

PathParts SplitPath(const std::string& path, bool dos_limits) {
  PathParts parts;
  size_t start = 0;
  if (path.size() >= 2 && IsLetter(path[0]) && path[1] == ':') {
    parts.drive = path.substr(0, 2);
    start = 2;
  }
  // Starting after the drive lets "C:a.txt" give an empty directory and the name "a.txt".
  size_t name_start = start;
  for (size_t i = start; i < path.size(); ++i) {
    if (IsSeparator(path[i])) name_start = i + 1;
  }
  parts.dir = path.substr(start, name_start - start);
  std::string name = path.substr(name_start);
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) {
    parts.base = name;
  } else {
    parts.base = name.substr(0, dot);
    parts.ext = name.substr(dot);
  }
  if (dos_limits) {
    // The limits apply after the split, so "longfilename.html" becomes "longfile" and ".htm".
    if (parts.base.size() > 8) parts.base.resize(8);
    if (parts.ext.size() > 4) parts.ext.resize(4);
  }
  return parts;
}

std::string MergePath(const std::string& drive, const std::string& dir,
                      const std::string& base, const std::string& ext) {
  std::string out = drive;
  out += dir;
  // An empty directory gets no separator: "C:" and "a" must join to "C:a", since "C:/a" would name
  // the root.
  if (!dir.empty() && !IsSeparator(dir.back())) out += '/';
  out += base;
  if (!ext.empty()) {
    if (ext[0] != '.') out += '.';
    out += ext;
  }
  return out;
}

}  // namespace moxta
