#include "platform/livefiles.h"

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <vector>

namespace {

std::vector<std::string>& LiveFiles() {
  static std::vector<std::string> files;
  return files;
}

bool fatal_errors_return = false;

}  // namespace

void SetFatalErrorsReturn(bool on) { fatal_errors_return = on; }
bool FatalErrorsReturn() { return fatal_errors_return; }

void AddLiveFile(const std::string& path) {
  if (!IsLiveFile(path)) LiveFiles().push_back(path);
}

void DropLiveFile(const std::string& path) {
  std::vector<std::string>& files = LiveFiles();
  files.erase(std::remove(files.begin(), files.end(), path), files.end());
}

bool IsLiveFile(const std::string& path) {
  const std::vector<std::string>& files = LiveFiles();
  return std::find(files.begin(), files.end(), path) != files.end();
}

void EndProcess(int status) {
  fflush(stdout);
  for (const std::string& path : LiveFiles()) remove(path.c_str());
  LiveFiles().clear();
  exit(status);
}
