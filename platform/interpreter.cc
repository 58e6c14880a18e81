// SPDX-License-Identifier: MIT
#include "platform/interpreter.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

namespace moxta {

int RunCommandInterpreter(const std::string& command_line) {
  const char* comspec = getenv("COMSPEC");
  const char* shell = (comspec && *comspec) ? comspec : "/bin/sh";
  // Flushed before the fork so that earlier output comes out ahead of the child's.
  fflush(stdout);
  fflush(stderr);

  pid_t pid = fork();
  if (pid < 0) return 1;
  if (pid == 0) {
    char* const args[] = {const_cast<char*>(shell), const_cast<char*>("-c"),
                          const_cast<char*>(command_line.c_str()), nullptr};
    execvp(shell, args);
    // Reached only when execvp fails. _exit skips the exit handlers and stdio buffers copied from
    // the parent, which sees 127 and returns 1.
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    // A signal can interrupt the wait while the child still runs, so EINTR waits again.
    if (errno != EINTR) return 1;
  }
  return (WIFEXITED(status) && WEXITSTATUS(status) == 0) ? 0 : 1;
}

bool StaysQuoted(const std::string& value) {
  for (unsigned char c : value) {
    if (c == '\'' || (c >= 0x01 && c <= 0x1F) || c == 0x7F) return false;
  }
  return true;
}

}  // namespace moxta
