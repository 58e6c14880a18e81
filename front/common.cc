#include "front/common.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include "container/fileutil.h"
#include "platform/tempfiles.h"
#include "platform/numbers.h"
#include "platform/path.h"
#include "platform/terminal.h"

namespace {

uint16_t FlagsOfLetter(char letter) {
  switch (letter) {
    case 'A': return kAdd;
    case 'M': return kAdd | kMove;
    case 'E': return kExtract;
    case 'V': return kView;
    case 'T': return kTest;
    case 'Z': return kComment;
    case 'S': return kSfx;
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
  if (letter == '\0' || strchr(letters, letter) == nullptr) {
    fputs("Error: Unknown command specified\n", stdout);
    return false;
  }
  request->flags = FlagsOfLetter(letter);
  return true;
}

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
  request->file_count = static_cast<int16_t>(argc - first - 1);
  return true;
}

std::string CompleteLibraryName(const std::string& archive) {
  if (FileExists(archive.c_str())) return archive;
  PathParts parts = SplitPath(archive, true);
  if (!parts.ext.empty()) return archive;
  return MergePath(parts.drive, parts.dir, parts.base, ".mox");
}

bool TakeTempNames(TempNames* names) {
  names->t1 = NextTempName();
  names->t2 = NextTempName();
  if (!names->t1.empty() && !names->t2.empty()) return true;
  fputs("Error: No temporary file name is free\n", stdout);
  return false;
}

void DeleteTemp(const std::string& path) { DeleteTempFile(path); }
