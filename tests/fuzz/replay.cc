// SPDX-License-Identifier: MIT
// Runs a fuzz target (its LLVMFuzzerInitialize and LLVMFuzzerTestOneInput)
// over every file of the corpus directories given, in name order, so that the
// seed corpora are ordinary tests in every build, with any compiler. A finding
// aborts, which fails the test; otherwise prints how many inputs ran.
#include <dirent.h>
#include <stdio.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> files;
  DIR* d = opendir(dir.c_str());
  if (!d) return files;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") files.push_back(dir + "/" + name);
  }
  closedir(d);
  std::sort(files.begin(), files.end());
  return files;
}

bool ReadFile(const std::string& path, std::string* data) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) data->append(buf, n);
  fclose(f);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s CORPUS_DIR...\n", argv[0]);
    return 2;
  }
  std::vector<std::string> inputs;
  for (int i = 1; i < argc; ++i) {
    for (const std::string& f : FilesIn(argv[i])) inputs.push_back(f);
  }
  if (inputs.empty()) {
    fprintf(stderr, "no inputs in the corpus\n");
    return 1;
  }
  LLVMFuzzerInitialize(&argc, &argv);
  for (const std::string& path : inputs) {
    std::string data;
    if (!ReadFile(path, &data)) {
      fprintf(stderr, "cannot read %s\n", path.c_str());
      return 1;
    }
    fprintf(stderr, "%s\n", path.c_str());
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(data.data()), data.size());
  }
  fprintf(stderr, "%zu inputs, no finding\n", inputs.size());
  return 0;
}
