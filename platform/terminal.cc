// SPDX-License-Identifier: MIT
#include "platform/terminal.h"

#include <stdio.h>

#ifdef _WIN32
#include <io.h>

#include "platform/win32.h"
#else
#include <unistd.h>
#endif

namespace moxta {

namespace {

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

}  // namespace

bool IsTerminal(FILE* stream) {
#ifdef _WIN32
  DWORD mode;
  // A stream other than stderr is matched with the standard output handle, so the answer holds
  // just for these two streams.
  HANDLE console = GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  return _isatty(_fileno(stream)) != 0 && GetConsoleMode(console, &mode);
#else
  return isatty(fileno(stream)) == 1;
#endif
}

bool OutputIsTerminal() {
  static const bool terminal = IsTerminal(stdout);
  return terminal;
}

std::string Shown(const std::string& text) {
  if (!OutputIsTerminal()) return text;
  std::string out = text;
  for (size_t i = 0; i < out.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(out[i]);
    // A pair such as "a\r\nb" stays whole, while "a\rb" becomes "a?b". The bound on i + 1 comes
    // first, so a final carriage return is replaced without reading past the end.
    bool cr_before_lf = c == '\r' && i + 1 < out.size() && out[i + 1] == '\n';
    if (IsControl(c) && c != '\t' && c != '\n' && !cr_before_lf) out[i] = '?';
  }
  return out;
}

}  // namespace moxta
