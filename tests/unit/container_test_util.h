// SPDX-License-Identifier: MIT
// Small helpers for the container tests: hand-made records (tests/support
// records), running a piece of code in the scratch directory, and in a child
// process (tests/support child).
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
#include "tests/support/child.h"
#include "tests/support/harness.h"
#include "tests/support/records.h"

namespace container_test {

using namespace moxta;
using ::ChildResult;
using ::InChild;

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

using records::Le32;

// The 124 bytes of a record; `name` is copied into its 48 bytes as it is (a
// name of 48 bytes has no terminator).
inline std::string Record(const std::string& name, int32_t method, int32_t stored_size,
                          uint32_t arc_crc, int32_t arc_set, uint32_t ext_crc = 0,
                          int32_t ext_set = 0) {
  records::Entry e;
  e.name = name;
  e.method = static_cast<uint32_t>(method);
  e.stored_size = static_cast<uint32_t>(stored_size);
  e.arc_crc = arc_crc;
  e.arc_crc_set = static_cast<uint32_t>(arc_set);
  e.ext_crc = ext_crc;
  e.ext_crc_set = static_cast<uint32_t>(ext_set);
  return records::Encode(e);
}

// The 36 bytes of an archive header.
inline std::string HeaderBytes(int32_t layout, int32_t method, uint32_t body_crc, int32_t crc_set,
                               int32_t comment_length, int32_t version = 3) {
  records::Header h;
  h.version = static_cast<uint32_t>(version);
  h.layout = static_cast<uint32_t>(layout);
  h.method = static_cast<uint32_t>(method);
  h.body_crc = body_crc;
  h.body_crc_set = static_cast<uint32_t>(crc_set);
  h.comment_length = static_cast<uint32_t>(comment_length);
  return records::Encode(h);
}

using records::Checksum;

// Runs `fn` and returns what it printed on standard output.
inline std::string Printed(const std::function<void()>& fn) {
  testing::internal::CaptureStdout();
  fn();
  fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

}  // namespace container_test
