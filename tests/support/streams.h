// SPDX-License-Identifier: MIT
// Byte strings as stdio streams, for the tests that run a codec pass on them.
#pragma once

#include <stdio.h>

#include <string>

// A temporary stream holding `bytes`, at its start; fclose removes it.
FILE* StreamWith(const std::string& bytes);

// Everything the stream holds, from its start (the position is left at its end).
std::string StreamBytes(FILE* f);
