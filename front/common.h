// SPDX-License-Identifier: MIT
// What both editions' front ends share: request flags, banner and command-line
// pieces. The operations themselves are in ops/.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "methods/registry.h"
#include "ops/names.h"

namespace moxta {

struct ArchiverTable;

// CommandFlags bits; the executor receives the low 16 bits.
struct CommandFlag {
  static constexpr uint16_t kAdd = 0x001;
  static constexpr uint16_t kMove = 0x002;
  static constexpr uint16_t kDelete = 0x004;
  static constexpr uint16_t kExtract = 0x008;
  static constexpr uint16_t kView = 0x010;
  static constexpr uint16_t kTest = 0x020;
  static constexpr uint16_t kSolid = 0x040;
  static constexpr uint16_t kLogs = 0x080;
  static constexpr uint16_t kComment = 0x100;
  static constexpr uint16_t kSfx = 0x200;
};

// Status by which the parser asks for the usage text.
constexpr int kShowUsage = 2;

// The request the parser fills, as the executor takes it.
struct Request {
  MethodId method = 0;
  uint16_t flags = 0;
  int16_t dflag = 0;
  std::string archive;
  std::vector<std::string> files;
  int16_t file_count = 0;
  ArchiverTable* table = nullptr;  // the external archivers; none in moxtax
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

}  // namespace moxta
