// Small helpers for the container tests: hand-made records, running a piece of
// code in the scratch directory, and running it in a child process under a file
// size limit or as an ordinary user.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "container/format.h"
#include "tests/cli/harness.h"

namespace container_test {

using namespace moxta;

// Changes into a directory for the lifetime of the object.
struct InDir {
  std::string old;
  explicit InDir(const std::string& dir) {
    char buf[4096];
    if (getcwd(buf, sizeof buf)) old = buf;
    EXPECT_EQ(chdir(dir.c_str()), 0);
  }
  ~InDir() { EXPECT_EQ(chdir(old.c_str()), 0); }
};

inline std::string Le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
  return s;
}

// The 124 bytes of a record; `name` is copied into its 48 bytes as it is (a
// name of 48 bytes has no terminator).
inline std::string Record(const std::string& name, int32_t method, int32_t stored_size,
                          uint32_t arc_crc, int32_t arc_set, uint32_t ext_crc = 0,
                          int32_t ext_set = 0) {
  std::string r(kEntryHeaderSize, '\0');
  memcpy(&r[0], name.data(), name.size() < 48 ? name.size() : 48);
  r.replace(96, 4, Le32(static_cast<uint32_t>(method)));
  r.replace(104, 4, Le32(static_cast<uint32_t>(stored_size)));
  r.replace(108, 4, Le32(arc_crc));
  r.replace(112, 4, Le32(static_cast<uint32_t>(arc_set)));
  r.replace(116, 4, Le32(ext_crc));
  r.replace(120, 4, Le32(static_cast<uint32_t>(ext_set)));
  return r;
}

// The 36 bytes of an archive header.
inline std::string HeaderBytes(int32_t layout, int32_t method, uint32_t body_crc, int32_t crc_set,
                               int32_t comment_length, int32_t version = 3) {
  return std::string("MOXTA\0\0\0", 8) + Le32(static_cast<uint32_t>(version)) +
         Le32(static_cast<uint32_t>(layout)) + Le32(static_cast<uint32_t>(method)) + Le32(0) +
         Le32(body_crc) + Le32(static_cast<uint32_t>(crc_set)) +
         Le32(static_cast<uint32_t>(comment_length));
}

// The checksum of a byte string, computed the long way.
inline uint32_t SumOf(const std::string& data) {
  static const int kShift[24] = {1, 7,  13, 19, 2, 8,  14, 20, 3, 9,  15, 21,
                                 4, 10, 16, 22, 5, 11, 17, 23, 6, 12, 18, 0};
  uint32_t sum = 0;
  for (size_t k = 1; k <= data.size(); ++k) {
    sum += static_cast<uint32_t>(static_cast<unsigned char>(data[k - 1])) << kShift[k % 24];
  }
  return sum;
}

// Runs `fn` and returns what it printed on standard output.
inline std::string Printed(const std::function<void()>& fn) {
  testing::internal::CaptureStdout();
  fn();
  fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

struct ChildResult {
  int status = -1;   // fn's result, or -1 when the child did not run it
  std::string out;   // what the child printed
};

// Runs `fn` in a child process in directory `dir`: under a file size limit of
// `fsize_limit` bytes (SIGXFSZ ignored) when it is not negative, and as user and
// group 65534 when `unprivileged` is set and the tests run as root. The limit
// also holds for the captured output, so keep it above what `fn` prints.
inline ChildResult InChild(const std::string& dir, long fsize_limit, bool unprivileged,
                           const std::function<int()>& fn) {
  char capture[] = "/tmp/moxta-child-XXXXXX";
  int fd = mkstemp(capture);
  ChildResult result;
  if (fd < 0) return result;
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

}  // namespace container_test
