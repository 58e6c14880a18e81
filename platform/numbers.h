// SPDX-License-Identifier: MIT
// Number parsing for the command line, the configuration file and the
// environment.
#pragma once

#include <cstdint>
#include <string>

namespace moxta {

// Reads a decimal number as atol does: leading blanks, one optional sign, then
// digits up to the first other character; no digits give 0. Digits beyond 32
// bits are accumulated modulo 2^32.
int32_t ParseDecimal(const std::string& text);

// Reads a number in C notation as strtol with base 0 does: leading blanks, an
// optional sign, then hexadecimal after 0x or 0X, octal after a leading 0, else
// decimal; ends at the first character that does not fit. Accumulated modulo 2^32.
int32_t ParseCNumber(const std::string& text);

// The threads a run may use: MOXTA_THREADS's value `setting` when it is a whole
// number from 1 on, else `cores` (1 when that is below 1); 256 at the most.
int ThreadCount(const char* setting, long cores);

}  // namespace moxta
