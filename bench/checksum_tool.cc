// SPDX-License-Identifier: MIT
// mox-checksum FILE: prints the archive checksum of FILE in hexadecimal.
#include <stdio.h>

#include "container/checksum.h"

using namespace moxta;

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  printf("%08x\n", static_cast<unsigned>(FileChecksum(argv[1])));
  return 0;
}
