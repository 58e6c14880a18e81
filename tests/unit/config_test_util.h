// SPDX-License-Identifier: MIT
// The configuration the gateway tests read: a moxta.ini beside a program
// "moxta" in a scratch directory, for the test's lifetime.
#pragma once

#include <string>

#include "gateway/config.h"
#include "tests/support/harness.h"

struct ConfigDir {
  Scratch s;
  ConfigDir() { moxta::SetConfigProgramPath((s.dir + "/moxta").c_str()); }
  ~ConfigDir() { moxta::SetConfigProgramPath("/nonexistent-moxta-dir/moxta"); }
  void Ini(const std::string& text) const { s.Write("moxta.ini", text); }
};
