// SPDX-License-Identifier: MIT
#include "tests/support/harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace {

// Runs programs in child processes for the tests and gives back what they printed and how they
// ended. A run goes from RunProgram to StartProgram, which forks and has CommandFor build the
// command, then to FinishProgram, which drains the terminal, reaps the child, reads the capture
// files and removes them. A caller that uses StartProgram directly must hand the result to
// FinishProgram, or the child and its capture directory are left behind. Whether Wine takes part
// is settled once, at the first WindowsBin call, and later decisions rest on that answer.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void RemoveTree(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a symbolic link is unlinked itself and the tree it points to
  // is left alone.
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    // A test may have taken permissions from the directory; without them its entries could not be
    // listed or removed.
    chmod(path.c_str(), 0700);
    if (DIR* d = opendir(path.c_str())) {
      while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") RemoveTree(path + "/" + name);
      }
      closedir(d);
    }
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

std::string MakeTempDir() {
  const char* base = getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/moxta-test-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so it needs a writable copy with a terminator.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) abort();
  return buf.data();
}

}  // namespace

Scratch::Scratch() : dir(MakeTempDir()) {}
Scratch::~Scratch() { RemoveTree(dir); }

void Scratch::Write(const std::string& name, const std::string& bytes) const {
  std::ofstream out(Path(name), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Scratch::Read(const std::string& name) const { return Slurp(Path(name)); }

bool Scratch::Exists(const std::string& name) const {
  struct stat st;
  return lstat(Path(name).c_str(), &st) == 0;
}

void Scratch::OpenToAll() const { chmod(dir.c_str(), 0777); }

std::vector<std::string> Scratch::Files() const { return ListDirectory(dir); }

std::vector<std::string> ListDirectory(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// When the terminal cannot be opened or fork fails, `pid` stays -1, and FinishProgram then reports
// status -1 with no output.
Running StartProgram(const RunOptions& opts) {
  Running run;
  run.capture = MakeTempDir();
  std::string out_path = run.capture + "/out", err_path = run.capture + "/err";
  fflush(stdout);
  fflush(stderr);
  int master = -1, slave = -1;
  if (opts.stdout_terminal || opts.stderr_terminal) {
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return run;
    struct termios raw;
    if (tcgetattr(slave, &raw) == 0) {
      cfmakeraw(&raw);  // bytes pass unchanged: no "\n" to "\r\n"
      tcsetattr(slave, TCSANOW, &raw);
    }
  }
  pid_t pid = fork();
  if (pid == 0) {
    int in = open("/dev/null", O_RDONLY);
    int out = opts.stdout_terminal ? slave
                                   : open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = opts.stderr_terminal ? slave
                                   : open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // The streams already refer to the terminal through dup2; these extra descriptors would
    // otherwise stay open in the program across execv.
    if (master >= 0) {
      close(master);
      close(slave);
    }
    if (!opts.cwd.empty() && chdir(opts.cwd.c_str()) != 0) _exit(126);
    // Removal comes before the additions, so a variable named in both lists ends up set.
    for (const std::string& name : opts.unset_env) unsetenv(name.c_str());
    for (const auto& kv : opts.env) {
      // Wine sets COMSPEC itself: the launcher passes it on (tests/win/launch.cc).
      std::string name = WindowsMode() && kv.first == "COMSPEC" ? "MOXTA_WIN_ENV_COMSPEC" : kv.first;
      setenv(name.c_str(), kv.second.c_str(), 1);
    }
    if (opts.file_size_limit >= 0) {
      // An ignored signal stays ignored across execv, so a write past the limit fails in the
      // program instead of killing it. The limit binds the capture files as well.
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit lim;
      lim.rlim_cur = lim.rlim_max = static_cast<rlim_t>(opts.file_size_limit);
      setrlimit(RLIMIT_FSIZE, &lim);
    }
    // Under Wine the read-only attribute comes from the permission bits and
    // holds for root too; Wine won't run for another user than its prefix's.
    if (opts.unprivileged && geteuid() == 0 && !WindowsMode()) {
      // The group goes first, since setgid is refused once root is given up. The capture files had
      // to be opened before this, as mkdtemp makes a directory that only its owner may enter.
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(126);
    }
    if (opts.timeout_seconds > 0) alarm(opts.timeout_seconds);  // kept across execv
    std::vector<std::string> command =
        CommandFor(opts.program, opts.argv0.empty() ? opts.program : opts.argv0, opts.args);
    std::vector<char*> argv;
    // command[0] is the file to execute and the rest is its argument vector, hence the start at 1:
    // {"/bin/x", "x", "-l"} gives argv {"x", "-l", null}.
    for (size_t i = 1; i < command.size(); ++i) argv.push_back(const_cast<char*>(command[i].c_str()));
    argv.push_back(nullptr);
    execv(command[0].c_str(), argv.data());
    _exit(127);
  }
  // If the parent kept this side open, the reads in FinishProgram would never see the program's
  // side close.
  if (slave >= 0) close(slave);
  run.pid = pid;
  run.terminal = master;
  run.terminal_is_stderr = opts.stderr_terminal;
  return run;
}

std::string OutputSoFar(const Running& run) { return Slurp(run.capture + "/out"); }

// To be called once per run: it resets `pid` and deletes the capture directory, so a second call
// would give status -1 and no output.
RunResult FinishProgram(Running& run) {
  RunResult result;
  if (run.terminal >= 0) {
    // Read as it comes, so the program never waits on a full terminal; the
    // read fails (EIO) once the program's side is closed.
    char buf[4096];
    ssize_t n;
    std::string& into = run.terminal_is_stderr ? result.err : result.out;
    while ((n = read(run.terminal, buf, sizeof buf)) > 0) into.append(buf, n);
    close(run.terminal);
    run.terminal = -1;
  }
  int status = 0;
  if (run.pid > 0 && waitpid(run.pid, &status, 0) == run.pid) {
    // A normal exit keeps its code; an end by SIGALRM (14), as `timeout_seconds` brings about,
    // gives 128 + 14 = 142.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  run.pid = -1;
  // A stream that went to the terminal has no capture file. If it stayed silent, Slurp finds
  // nothing to open and the string stays empty.
  if (result.out.empty()) result.out = Slurp(run.capture + "/out");
  if (result.err.empty()) result.err = Slurp(run.capture + "/err");
  const std::string err = WithoutWineNoise(result.err);
  // The filter only drops whole lines, so a difference in size is enough to show that it found
  // some.
  result.wine_noise = err.size() != result.err.size();
  result.err = err;
  RemoveTree(run.capture);
  return result;
}

RunResult RunProgram(const RunOptions& opts) {
  for (int tries = 1;; ++tries) {
    Running run = StartProgram(opts);
    RunResult result = FinishProgram(run);
    // Each try has its own process and capture directory. The fifth result is returned even if it
    // too looks never started, so the caller sees that failure.
    if (tries == 5 || !NeverStarted(opts.program, result)) return result;
    fprintf(stderr, "[harness] Wine did not start %s (status %d): run again\n%s",
            opts.program.c_str(), result.status, result.err.c_str());
  }
}

bool NeverStarted(const std::string& program, const RunResult& result) {
  if (!WindowsMode() || !result.out.empty()) return false;
  // The launcher's status when the program could not be created; and the
  // programs print their banner before anything else, so a failed run of
  // either that printed nothing never ran.
  if (result.status == 126) return true;
  // Loader lines alone prove nothing: with status 0 the run counts as done.
  if (result.status != 0 && result.wine_noise) return true;
  auto ends = [&program](const std::string& end) {
    return program.size() >= end.size() &&
           program.compare(program.size() - end.size(), end.size(), end) == 0;
  };
  return result.status == 1 && (ends("/moxta.exe") || ends("/moxtax.exe"));
}

RunOptions OptionsIn(const Scratch& scratch, const std::string& program, const std::string& argv0,
                     const std::vector<std::string>& args) {
  RunOptions opts;
  opts.program = program;
  opts.argv0 = argv0;
  opts.args = args;
  opts.cwd = scratch.dir;
  opts.unset_env = {"COMSPEC"};
  return opts;
}

RunResult RunIn(const Scratch& scratch, const std::string& program, const std::string& argv0,
                const std::vector<std::string>& args) {
  return RunProgram(OptionsIn(scratch, program, argv0, args));
}

std::string WithoutWineNoise(const std::string& err) {
  if (!WindowsMode()) return err;
  // Wine's loader sometimes trips over its own assertion while a process
  // ends, after the Windows program has exited; the line is Wine's, not the
  // program's.
  static const char kLoader[] = "Inconsistency detected by ld.so: ";
  std::string kept;
  size_t at = 0;
  while (at < err.size()) {
    size_t end = err.find('\n', at);
    // `end` is the start of the next line, or the end of the text when the last line has no
    // newline, so kept lines keep their newlines and the loop always advances.
    end = end == std::string::npos ? err.size() : end + 1;
    // The - 1 leaves out the array's terminator. The match is made at the start of a line only, so
    // a line that quotes the message further on is kept.
    if (err.compare(at, sizeof kLoader - 1, kLoader) != 0) kept.append(err, at, end - at);
    at = end;
  }
  return kept;
}

std::string WindowsBin() {
  // The lambda runs once, so a change to the variable after the first call goes unseen.
  static const std::string dir = [] {
    const char* env = getenv("MOXTA_WINDOWS_BIN");
    std::string d = env && *env ? env : "";
    if (!d.empty()) {
      // The last argument 0 leaves a value that the caller has set in place.
      setenv("WINEPREFIX", (d + "/../wine-prefix").c_str(), 0);
      setenv("WINEDEBUG", "-all", 0);
    }
    return d;
  }();
  return dir;
}

namespace {

std::string WineLoader() {
  const char* env = getenv("MOXTA_WINE");
  if (env && *env) return env;
  for (const char* path : {"/usr/lib/wine/wine64", "/usr/bin/wine64", "/usr/lib/wine/wine"}) {
    if (access(path, X_OK) == 0) return path;
  }
  // Returned without a check: on a machine without Wine the execv fails and the run ends with
  // status 127.
  return "/usr/bin/wine";
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

std::string WinePath(const std::string& path) {
  std::string out = "Z:" + path;
  // "/tmp/a.txt" becomes "Z:\tmp\a.txt"; a relative path would get the drive without a root.
  for (char& c : out) c = c == '/' ? '\\' : c;
  return out;
}

bool WindowsMode() { return !WindowsBin().empty(); }
std::string ExeSuffix() { return WindowsMode() ? ".exe" : ""; }

std::vector<std::string> CommandFor(const std::string& program, const std::string& argv0,
                                    const std::vector<std::string>& args) {
  std::vector<std::string> command;
  if (WindowsMode() && EndsWith(program, ".exe")) {
    const std::string wine = WineLoader();
    // `wine` stands twice, as the file to execute and as its own argument zero. What follows the
    // launcher's path is for the launcher: the program, the argument zero to give it, then `args`.
    command = {wine, wine, WinePath(WindowsBin() + "/mox-launch.exe"), WinePath(program), argv0};
  } else {
    command = {program, argv0};
  }
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

