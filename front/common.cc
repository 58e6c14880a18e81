// SPDX-License-Identifier: MIT
#include "front/common.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include "platform/numbers.h"
#include "platform/terminal.h"

namespace moxta {

namespace {

// M sets kAdd as well as kMove, so a test for kAdd alone also catches a move. A letter without a
// case gives 0.
uint16_t FlagsOfLetter(char letter) {
  switch (letter) {
    case 'A': return CommandFlag::kAdd;
    case 'M': return CommandFlag::kAdd | CommandFlag::kMove;
    case 'E': return CommandFlag::kExtract;
    case 'V': return CommandFlag::kView;
    case 'T': return CommandFlag::kTest;
    case 'Z': return CommandFlag::kComment;
    case 'S': return CommandFlag::kSfx;
    default: return 0;
  }
}

}  // namespace

void PrintBanner(const char* edition_line) {
  printf("        -----========= MOXTA ===========------------------------------\n"
         "MOXTA archiver version %s:%ld\n"
         "%s\n"
         "\n",
         "0.93", 169L, edition_line);
}

bool ParseCommandLetter(const char* arg, const char* letters, Request* request) {
  char letter = static_cast<char>(toupper(static_cast<unsigned char>(arg[0])));
  // strchr also matches the terminating zero of `letters`, so an empty argument has to be ruled
  // out first. Characters after the first are ignored.
  if (letter == '\0' || strchr(letters, letter) == nullptr) {
    fputs("Error: Unknown command specified\n", stdout);
    return false;
  }
  // This assigns rather than ORs: flags set earlier are lost, so option bits such as kSolid must
  // be added after this call.
  request->flags = FlagsOfLetter(letter);
  return true;
}

// The narrowing wraps instead of rejecting: 65535 becomes -1 and 65536 becomes 0.
MethodId ParseMethodOption(const char* digits) {
  return static_cast<MethodId>(static_cast<uint16_t>(static_cast<uint32_t>(ParseDecimal(digits))));
}

void ReportUnknownOption(const char* arg) { printf("Error: Unknown option %s used\n", Shown(arg).c_str()); }

bool TakeOperands(int argc, char** argv, int first, Request* request) {
  if (first >= argc) {
    fputs("Error: Not enough parameters\n", stdout);
    return false;
  }
  request->archive = argv[first];
  for (int i = first + 1; i < argc; ++i) request->files.push_back(argv[i]);
  // With argc 5 and first 2, argv[2] is the archive, argv[3] and argv[4] are the files, and the
  // count is 2.
  request->file_count = static_cast<int16_t>(argc - first - 1);
  return true;
}

}  // namespace moxta
