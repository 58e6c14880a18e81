// SPDX-License-Identifier: MIT
// Text from outside the program (names, comments, archive bytes) on its way to
// standard output. On a terminal such bytes are shown only as text: a crafted
// name or comment can't move the cursor, set a window title or erase a line.
// Into a pipe or a file every byte goes unchanged.
#pragma once

#include <stdio.h>

#include <string>

namespace moxta {

// True when `stream` (standard output or standard error) is a terminal: on
// Windows only a console counts (the C library takes the NUL device for one).
bool IsTerminal(FILE* stream);

// True when standard output is a terminal (asked once per run).
bool OutputIsTerminal();

// `text` as it may be shown: unchanged unless standard output is a terminal;
// there every control character (0x00-0x1F, 0x7F) other than tab, line feed
// and a carriage return right before a line feed becomes "?" (zero bytes and a
// carriage return at the end too).
std::string Shown(const std::string& text);

}  // namespace moxta
