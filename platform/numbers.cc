// SPDX-License-Identifier: MIT
#include "platform/numbers.h"

#include <stdlib.h>

namespace moxta {

namespace {

// Turns text into 32-bit numbers and a thread count. Both parsers step over blanks and a sign,
// then hand the first digit's index, the base and the sign to one accumulating loop, so they
// differ only in how the base is picked. ThreadCount uses strtol and clamps the result to 1..256.
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// 99 is above every base used here, so a character that is no digit ends the number by the same
// test as a digit too large for the base.
int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

int32_t Accumulate(const std::string& text, size_t i, uint32_t base, bool negative) {
  uint32_t value = 0;
  for (; i < text.size(); ++i) {
    int d = DigitValue(text[i]);
    if (d >= static_cast<int>(base)) break;
    value = value * base + static_cast<uint32_t>(d);
  }
  // Negating while unsigned is defined for every value: 1 becomes 0xFFFFFFFF, which converts to
  // -1.
  if (negative) value = 0u - value;
  return static_cast<int32_t>(value);
}

size_t SkipBlanksAndSign(const std::string& text, bool* negative) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  *negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    *negative = text[i] == '-';
    ++i;
  }
  return i;
}

}  // namespace

int32_t ParseDecimal(const std::string& text) {
  bool negative;
  size_t i = SkipBlanksAndSign(text, &negative);
  return Accumulate(text, i, 10, negative);
}

int32_t ParseCNumber(const std::string& text) {
  bool negative;
  size_t i = SkipBlanksAndSign(text, &negative);
  // The prefix counts only when a hexadecimal digit follows. "0xg" falls through to octal, reads
  // the 0 and stops at the x, giving 0.
  if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
      i + 2 < text.size() && DigitValue(text[i + 2]) < 16) {
    return Accumulate(text, i + 2, 16, negative);
  }
  if (i < text.size() && text[i] == '0') return Accumulate(text, i, 8, negative);
  return Accumulate(text, i, 10, negative);
}

int ThreadCount(const char* setting, long cores) {
  constexpr long kMost = 256;
  long n = cores;
  if (setting && *setting) {
    char* end;
    const long given = strtol(setting, &end, 10);
    // The whole setting must be used up: "8x" leaves `end` at the x, so `cores` stands.
    if (*end == '\0' && given >= 1) n = given;
  }
  if (n < 1) return 1;
  return static_cast<int>(n > kMost ? kMost : n);
}

}  // namespace moxta
