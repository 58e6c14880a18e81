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
  fflush(stdout);
  fflush(stderr);

  pid_t pid = fork();
  if (pid < 0) return 1;
  if (pid == 0) {
    char* const args[] = {const_cast<char*>(shell), const_cast<char*>("-c"),
                          const_cast<char*>(command_line.c_str()), nullptr};
    execvp(shell, args);
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 1;
  }
  return (WIFEXITED(status) && WEXITSTATUS(status) == 0) ? 0 : 1;
}

}  // namespace moxta
