// SPDX-License-Identifier: MIT
// Test harness: fresh scratch directories, and runs of a program in one that
// capture standard output, standard error, exit status and the files left.
#pragma once

#include <string>
#include <utility>
#include <vector>

// A fresh temporary directory, removed with everything in it at the end.
struct Scratch {
  std::string dir;

  Scratch();
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  std::string Path(const std::string& name) const { return dir + "/" + name; }
  void Write(const std::string& name, const std::string& bytes) const;
  std::string Read(const std::string& name) const;
  bool Exists(const std::string& name) const;
  // Makes the directory writable for everyone (for unprivileged runs).
  void OpenToAll() const;
  // Names of the entries in the directory (not recursive), sorted.
  std::vector<std::string> Files() const;
};

// Names of the entries in `dir` (not recursive), sorted; empty when unreadable.
std::vector<std::string> ListDirectory(const std::string& dir);

struct RunOptions {
  std::string program;             // path to execute
  std::string argv0;               // argument zero; the program path when empty
  std::vector<std::string> args;   // arguments after argument zero
  std::string cwd;                 // working directory
  std::vector<std::pair<std::string, std::string>> env;  // added or replaced variables
  std::vector<std::string> unset_env;                    // variables removed
  long file_size_limit = -1;       // RLIMIT_FSIZE in bytes (SIGXFSZ ignored), -1 none
  // Run as user and group 65534 when the tests run as root, so that permission
  // bits hold (a read-only file can't be opened for update). The working
  // directory must then be writable for everyone: see Scratch::OpenToAll.
  bool unprivileged = false;
  // Ends the run with SIGALRM after this many seconds (0: never), so that a
  // run that would hang fails its test instead.
  unsigned timeout_seconds = 0;
  // Standard output (only) on a pseudo-terminal in raw mode, as a user's
  // terminal; what the program writes there is collected as `out`.
  bool stdout_terminal = false;
  // The same for standard error (collected as `err`); not with stdout_terminal.
  bool stderr_terminal = false;
};

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or 128 + signal number when killed
  bool wine_noise = false;  // Windows mode: Wine's loader wrote to standard error
};

// Runs the program and collects what it did. In Windows mode a run that Wine
// never started (see NeverStarted) is made again, up to five times.
RunResult RunProgram(const RunOptions& opts);
// True in Windows mode when the run of `program` shows that the program never
// started: Wine, not the program, failed (it does now and then under load).
bool NeverStarted(const std::string& program, const RunResult& result);

// A run started in the background: its output goes to files that can be read
// while it runs.
struct Running {
  int pid = -1;
  std::string capture;  // directory of the output files
  int terminal = -1;    // the pseudo-terminal's master side, when a stream is one
  bool terminal_is_stderr = false;
};
Running StartProgram(const RunOptions& opts);
// Standard output written so far (not for runs on a pseudo-terminal).
std::string OutputSoFar(const Running& run);
// Waits for the run to end and collects its output.
RunResult FinishProgram(Running& run);

// The options of a run of `program` with `args` in `scratch.dir`, argument zero
// as given, COMSPEC unset; callers add limits or an unprivileged user.
RunOptions OptionsIn(const Scratch& scratch, const std::string& program, const std::string& argv0,
                     const std::vector<std::string>& args);

// Runs `program` with `args` in `scratch.dir`, argument zero as given.
RunResult RunIn(const Scratch& scratch, const std::string& program, const std::string& argv0,
              const std::vector<std::string>& args);

// The directory of the cross-built Windows programs (MOXTA_WINDOWS_BIN), or ""
// (then the runs are native). The first call also gives Wine what it needs
// when the caller did not: a prefix beside the programs, and quiet.
std::string WindowsBin();
// `err` without the lines Wine's own loader writes (in Windows mode).
std::string WithoutWineNoise(const std::string& err);
// True in Windows mode: MOXTA_WINDOWS_BIN names the Windows programs, and
// every run of a ".exe" goes through Wine.
bool WindowsMode();
// The Windows form of an absolute path under Wine (drive Z: is the root).
std::string WinePath(const std::string& path);
// ".exe" in Windows mode, else "": the suffix a copy of a program needs.
std::string ExeSuffix();
// The program to execute and its argument vector for a run of `program` with
// argument zero `argv0`: in Windows mode a ".exe" runs under Wine through a
// launcher that hands the Windows program `argv0` and `args` unchanged.
std::vector<std::string> CommandFor(const std::string& program, const std::string& argv0,
                                    const std::vector<std::string>& args);

// Skips a test in Windows mode, for tests that need machinery Windows has not
// (uid switching, file size limits, signals, FIFOs, pseudo-terminals).
inline constexpr char kNoFileSizeLimit[] =
    "RLIMIT_FSIZE: Windows has no file size limit to make a write fail";
inline constexpr char kNoUidSwitch[] =
    "permission bits of a directory bind only an unprivileged user, and Wine runs only as the "
    "owner of its prefix (no uid switching)";
inline constexpr char kNoPosixLinks[] =
    "POSIX symbolic links and FIFOs: Wine shows a link as the file it points to and opens a "
    "FIFO blocking";
inline constexpr char kNoPty[] =
    "a pseudo-terminal: under Wine a Unix terminal becomes a console that rewrites the output";
#define SKIP_IN_WINDOWS_MODE(reason) \
  if (WindowsMode()) GTEST_SKIP() << "Windows: " << reason
