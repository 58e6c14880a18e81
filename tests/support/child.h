// SPDX-License-Identifier: MIT
// Running a piece of a test in a child process: in a directory, under a file
// size limit, or as an ordinary user, with its standard output captured.
#pragma once

#include <functional>
#include <string>

struct ChildResult {
  int status = -1;   // fn's result, or -1 when the child did not run it
  std::string out;   // what the child printed
};

// Runs `fn` in a child process in directory `dir`: under a file size limit of
// `fsize_limit` bytes (SIGXFSZ ignored) when it is not negative, and as user and
// group 65534 when `unprivileged` is set and the tests run as root. The limit
// also holds for the captured output, so keep it above what `fn` prints.
ChildResult InChild(const std::string& dir, long fsize_limit, bool unprivileged,
                    const std::function<int()>& fn);
