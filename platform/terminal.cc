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

bool OutputIsTerminal() {
#ifdef _WIN32
  // The C library counts the NUL device as a terminal; only a console is one.
  DWORD mode;
  static const bool terminal =
      _isatty(_fileno(stdout)) != 0 && GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode);
#else
  static const bool terminal = isatty(fileno(stdout)) == 1;
#endif
  return terminal;
}

std::string Shown(const std::string& text) {
  if (!OutputIsTerminal()) return text;
  std::string out = text;
  for (size_t i = 0; i < out.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(out[i]);
    bool cr_before_lf = c == '\r' && i + 1 < out.size() && out[i + 1] == '\n';
    if (IsControl(c) && c != '\t' && c != '\n' && !cr_before_lf) out[i] = '?';
  }
  return out;
}

}  // namespace moxta
