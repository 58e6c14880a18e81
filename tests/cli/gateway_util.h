// SPDX-License-Identifier: MIT
// Shared by the gateway's command-level tests: a scratch tree with a copy of
// moxta, its moxta.ini and a stub archiver, and the shipped example
// configuration with the real tools behind it.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/programs.h"

namespace gateway_test {

inline const char kSpawn[] =
    "---====== Vantrel (Un)Pack Shell (CN) =======------------ Spawning child\n\n";
inline const char kArchiverError[] = "Error: executed archiver returned an error\n";
// Why these tests don't run against the Windows programs: their templates and
// stub archivers are POSIX shell, and a Unix program that a Windows program
// starts under Wine hands back no exit status. gateway_windows_test.cc runs
// the gateway through cmd.exe instead.
inline const char kShellOnly[] =
    "the stub archivers and templates are POSIX shell; see GatewayWindows";

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// A scratch tree: "bin" holds a copy of moxta, its moxta.ini and a stub archiver;
// "work" is the current directory of every run. Everything is open to all, so
// that unprivileged runs work too.
struct Gateway {
  Scratch s;
  std::string bin, work, log;

  Gateway() : bin(s.Path("bin")), work(s.Path("work")), log(s.Path("log")) {
    s.OpenToAll();
    mkdir(bin.c_str(), 0755);
    mkdir(work.c_str(), 0777);
    chmod(work.c_str(), 0777);
    s.Write("bin/moxta", ReadFile(MoxtaBin()));
    chmod((bin + "/moxta").c_str(), 0755);
    // "stub STATUS ARGS..." appends its arguments, each in brackets, as one line
    // to the log and exits with STATUS.
    s.Write("bin/stub", "#!/bin/sh\nst=$1; shift\nprintf '[%s]' \"$@\" >> '" + log +
                            "'\necho >> '" + log + "'\nexit \"$st\"\n");
    chmod((bin + "/stub").c_str(), 0755);
  }

  // Writes bin/moxta.ini; STUB in `text` stands for the stub's path.
  void Ini(const std::string& text) const {
    s.Write("bin/moxta.ini", Replace(text, "STUB", bin + "/stub"));
  }
  void File(const std::string& name, const std::string& bytes) const {
    s.Write("work/" + name, bytes);
  }
  std::string Log() const { return s.Exists("log") ? s.Read("log") : ""; }
  void ClearLog() const { unlink(log.c_str()); }

  RunOptions Options(const std::vector<std::string>& args) const {
    RunOptions opts;
    opts.program = bin + "/moxta";
    opts.args = args;
    opts.cwd = work;
    opts.unset_env = {"COMSPEC"};
    return opts;
  }
  RunResult Run(const std::vector<std::string>& args) const { return RunProgram(Options(args)); }
};

// The path of `tool` on PATH, or empty when it is not installed.
inline std::string FindOnPath(const std::string& tool) {
  const char* path = getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    std::string candidate = (dir.empty() ? "." : dir) + "/" + tool;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::string();
}

inline const std::string kExampleIni = std::string(MOXTA_SOURCE_DIR) + "/examples/moxta.ini";

struct Example : Gateway {
  Example() { s.Write("bin/moxta.ini", ReadFile(kExampleIni)); }
  RunResult Tool(const std::string& program, const std::vector<std::string>& args) const {
    RunOptions opts;
    opts.program = program;
    opts.args = args;
    opts.cwd = work;
    return RunProgram(opts);
  }
};

}  // namespace gateway_test
