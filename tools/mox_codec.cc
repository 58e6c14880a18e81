// SPDX-License-Identifier: MIT
// mox-codec METHOD c|x IN OUT: runs RunMethod for one method and direction on two
// files and exits with its status. For tests, benchmarks and debugging streams.
#include <stdio.h>
#include <string.h>

#include "methods/registry.h"
#include "platform/numbers.h"

using namespace moxta;

int main(int argc, char** argv) {
  if (argc != 5 || (strcmp(argv[2], "c") != 0 && strcmp(argv[2], "x") != 0)) {
    fprintf(stderr, "usage: %s METHOD c|x IN OUT\n", argv[0]);
    return 2;
  }
  MethodId id = static_cast<MethodId>(ParseDecimal(argv[1]));
  MethodDirection direction =
      strcmp(argv[2], "c") == 0 ? MethodDirection::kCompress : MethodDirection::kExpand;
  int status = RunMethod(id, direction, argv[3], argv[4]) == CodecStatus::kOk ? 0 : 1;
  fflush(stdout);
  return status;
}
