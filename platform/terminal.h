// Text from outside the program (names, comments, archive bytes) on its way to
// standard output. On a terminal such bytes are shown only as text: a crafted
// name or comment can't move the cursor, set a window title or erase a line.
// Into a pipe or a file every byte goes unchanged.
#pragma once

#include <string>

// True when standard output is a terminal (asked once per run).
bool OutputIsTerminal();

// `text` as it may be shown: unchanged unless standard output is a terminal;
// there every control character (0x00-0x1F, 0x7F) other than tab, line feed
// and a carriage return right before a line feed becomes "?".
std::string Shown(const std::string& text);

// The same rule for bytes shown one at a time (a comment): a carriage return
// waits for the next byte to know whether a line feed follows.
struct ShownBytes {
  bool held_cr = false;
};
void PutShown(ShownBytes* shown, int byte);
// Ends the bytes: a carriage return still held is shown as "?".
void EndShown(ShownBytes* shown);
