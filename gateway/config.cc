// SPDX-License-Identifier: MIT
#include "gateway/config.h"

#include <stdio.h>

#include "platform/file.h"
#include "platform/progdir.h"
#include "platform/session.h"

namespace moxta {

namespace {

char FoldCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Reads one line into `line`, without its LF; false at the end of the file
// when nothing was read.
bool ReadLine(FILE* f, std::string* line) {
  line->clear();
  int c;
  bool any = false;
  while ((c = getc(f)) != EOF) {
    any = true;
    if (c == '\n') return true;
    line->push_back(static_cast<char>(c));
  }
  return any;
}

}  // namespace

void SetConfigProgramPath(const char* argv0) {
  std::string dir = ProgramDirectory(argv0);
  CurrentSession().config_path = dir.empty() ? std::string() : dir + "moxta.ini";
}

bool SameTextIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  }
  return true;
}

std::string ReadConfigValue(const std::string& section, const std::string& key) {
  const std::string& path = CurrentSession().config_path;
  if (path.empty()) return std::string();
  OpenFile file(path.c_str(), "rb");
  if (!file) return std::string();

  const std::string header = "[" + section + "]";
  bool inside = false;
  std::string line;
  while (ReadLine(file.f, &line)) {
    size_t cr = line.find('\r');
    if (cr != std::string::npos) line.resize(cr);
    if (!inside) {
      inside = SameTextIgnoringCase(line, header);
      continue;
    }
    if (!line.empty() && line[0] == '[') {
      // Another header closes the section; the same header again keeps it open.
      inside = SameTextIgnoringCase(line, header);
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    if (SameTextIgnoringCase(line.substr(0, eq), key)) return line.substr(eq + 1);
  }
  return std::string();
}

}  // namespace moxta
