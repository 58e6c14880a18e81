// SPDX-License-Identifier: MIT
// Path split and merge, standing in for the DOS path functions.
#pragma once

#include <string>

namespace moxta {

// The four parts of a path. `dir` keeps its trailing separator, `ext` its dot.
struct PathParts {
  std::string drive;  // "C:" or empty
  std::string dir;    // everything up to and including the last "/" or "\"
  std::string base;   // the last component without its extension
  std::string ext;    // from the last "." of the last component, or empty
};

// Splits `path`. Both "/" and "\" separate directories; a leading letter and ":"
// is a drive. The extension starts at the last "." of the last component, except
// that a leading dot (".profile") belongs to the base name. With `dos_limits` the
// base name is cut to 8 characters and the extension to 4 (its dot included).
PathParts SplitPath(const std::string& path, bool dos_limits);

// Joins the parts again: a "/" is put after a directory that lacks a separator
// and a "." before an extension that lacks one.
std::string MergePath(const std::string& drive, const std::string& dir,
                      const std::string& base, const std::string& ext);

}  // namespace moxta
