// SPDX-License-Identifier: MIT
#include "tests/support/child.h"

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

// Forks, so that the directory, user and file size limit set for `fn` end with the child, and
// collects what it prints through a temporary file put on descriptor 1.
ChildResult InChild(const std::string& dir, long fsize_limit, bool unprivileged,
                    const std::function<int()>& fn) {
  char capture[] = "/tmp/moxta-child-XXXXXX";
  int fd = mkstemp(capture);
  ChildResult result;
  if (fd < 0) return result;
  // Text still buffered here would be copied by fork and turn up in the capture too.
  fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fd, 1);
    if (chdir(dir.c_str()) != 0) _exit(200);
    if (unprivileged && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(201);
    if (fsize_limit >= 0) {
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit lim;
      lim.rlim_cur = lim.rlim_max = static_cast<rlim_t>(fsize_limit);
      setrlimit(RLIMIT_FSIZE, &lim);
    }
    int status = fn();
    fflush(stdout);
    // Masked to 0..127, so that a result of fn cannot be mistaken for the 200 and 201 of a failed
    // setup; 130 would come back as 2.
    _exit(status & 0x7f);
  }
  int wstatus = 0;
  if (pid > 0 && waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus) &&
      WEXITSTATUS(wstatus) < 200) {
    result.status = WEXITSTATUS(wstatus);
  }
  close(fd);
  std::ifstream in(capture, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  result.out = ss.str();
  unlink(capture);
  return result;
}
