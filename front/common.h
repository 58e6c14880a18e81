// What both editions' front ends share: request flags, banner, command-line
// pieces and the entry steps of the command executor.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "methods/registry.h"

// CommandFlags bits; the executor receives the low 16 bits.
enum CommandFlag : uint16_t {
  kAdd = 0x001,
  kMove = 0x002,
  kDelete = 0x004,
  kExtract = 0x008,
  kView = 0x010,
  kTest = 0x020,
  kSolid = 0x040,
  kLogs = 0x080,
  kComment = 0x100,
  kSfx = 0x200,
};

// Status by which the parser asks for the usage text.
constexpr int kShowUsage = 2;

// The request the parser fills.
struct Request {
  MethodId method = 0;
  uint16_t flags = 0;
  int16_t dflag = 0;
  std::string archive;
  std::vector<std::string> files;
  int16_t file_count = 0;
};

// Prints the four-line banner; `edition_line` is the third line.
void PrintBanner(const char* edition_line);

// Sets the request's flags from the first character of `arg`, upper-cased, when
// that letter is in `letters` (some of "AMEVTZS"). Otherwise prints
// "Error: Unknown command specified\n" and returns false.
bool ParseCommandLetter(const char* arg, const char* letters, Request* request);

// The method number of "-Cn": the decimal after "-C", its low 16 bits signed.
MethodId ParseMethodOption(const char* digits);

// Prints "Error: Unknown option %s used\n" with the whole argument.
void ReportUnknownOption(const char* arg);

// Takes argv[first] as the archive name and the rest as file arguments. Prints
// "Error: Not enough parameters\n" and returns false when there is none.
bool TakeOperands(int argc, char** argv, int first, Request* request);

// The library name: `archive` when a file of that name exists or the name has an
// extension; otherwise drive, directory and the base name (DOS-cut) with ".mox".
std::string CompleteLibraryName(const std::string& archive);

// The two temporary names every command takes, in order T1 then T2. False
// after "Error: No temporary file name is free\n" when there are not two.
struct TempNames {
  std::string t1;
  std::string t2;
};
bool TakeTempNames(TempNames* names);

// Deletes the file the run made under a temporary name, if any; the name stays
// the run's.
void DeleteTemp(const std::string& path);
