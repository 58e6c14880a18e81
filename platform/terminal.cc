#include "platform/terminal.h"

#include <stdio.h>
#include <unistd.h>

namespace {

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

}  // namespace

bool OutputIsTerminal() {
  static const bool terminal = isatty(fileno(stdout)) == 1;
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

void PutShown(ShownBytes* shown, int byte) {
  if (!OutputIsTerminal()) {
    putchar(byte);
    return;
  }
  unsigned char c = static_cast<unsigned char>(byte);
  if (shown->held_cr) {
    putchar(c == '\n' ? '\r' : '?');
    shown->held_cr = false;
  }
  if (c == '\r') {
    shown->held_cr = true;
  } else {
    putchar(IsControl(c) && c != '\t' && c != '\n' ? '?' : c);
  }
}

void EndShown(ShownBytes* shown) {
  if (shown->held_cr) putchar('?');
  shown->held_cr = false;
}
