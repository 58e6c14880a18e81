// SPDX-License-Identifier: MIT
// mox-timed DIR RSS_FILE COMMAND [ARG...]: runs COMMAND in DIR with its output
// discarded, prints the time it took in nanoseconds, writes its peak resident
// set in kilobytes to RSS_FILE, and exits with its status (1 when a signal
// ended it). A shell, /usr/bin/time and the clock reads around them cost
// several milliseconds per run, a third of a run of ten: this costs a spawn.
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace {

long long Now() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: %s DIR RSS_FILE COMMAND [ARG...]\n", argv[0]);
    return 2;
  }
  if (chdir(argv[1]) != 0) {
    perror(argv[1]);
    return 2;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const long long start = Now();
  pid_t pid;
  if (posix_spawnp(&pid, argv[3], &actions, nullptr, argv + 3, environ) != 0) {
    perror(argv[3]);
    return 2;
  }
  int status = 0;
  struct rusage usage;
  if (wait4(pid, &status, 0, &usage) != pid) {
    perror("wait4");
    return 2;
  }
  const long long elapsed = Now() - start;
  printf("%lld\n", elapsed);
  FILE* rss = fopen(argv[2], "w");
  if (rss) {
    fprintf(rss, "%ld\n", usage.ru_maxrss);
    fclose(rss);
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 1;
}
