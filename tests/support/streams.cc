// SPDX-License-Identifier: MIT
#include "tests/support/streams.h"

FILE* StreamWith(const std::string& bytes) {
  FILE* f = tmpfile();
  if (f) {
    fwrite(bytes.data(), 1, bytes.size(), f);
    rewind(f);
  }
  return f;
}

std::string StreamBytes(FILE* f) {
  std::string s;
  rewind(f);
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  return s;
}
