/*
 * Starts the programs under test as child processes, collects their exit status and output, and
 * supplies scratch directories and the banner and usage texts that tests expect. StartProgram
 * sends each output stream to a file in a private capture directory or to a pseudo-terminal, and
 * returns while the child may still run. FinishProgram drains the terminal, waits, reads the files
 * and deletes the directory, so each started run needs it once. OutputSoFar is useful only between
 * those two calls.
 */
#include "tests/cli/harness.h"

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

// A file that can't be opened yields an empty string, not an error; FinishProgram relies on this
// for a stream that went to the terminal and so has no file.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void RemoveTree(const std::string& path) {
  struct stat st;
  // lstat doesn't follow links, so a symbolic link to a directory is unlinked itself and its
  // target keeps its files.
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    // A directory left without owner permissions couldn't be listed or emptied, so they are
    // restored first.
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

// mkdtemp creates the directory with mode 0700; a child that switched to user 65534 couldn't
// create files in it without this.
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
    // Both files are opened before chdir, so a relative TMPDIR still works, and before setuid,
    // since user 65534 can't enter a capture directory owned by root with mode 0700.
    int out = opts.stdout_terminal ? slave
                                   : open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = opts.stderr_terminal ? slave
                                   : open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (master >= 0) {
      close(master);
      close(slave);
    }
    if (!opts.cwd.empty() && chdir(opts.cwd.c_str()) != 0) _exit(126);
    // Removal comes first, so a name in both lists ends up set to the value from env.
    for (const std::string& name : opts.unset_env) unsetenv(name.c_str());
    for (const auto& kv : opts.env) setenv(kv.first.c_str(), kv.second.c_str(), 1);
    if (opts.file_size_limit >= 0) {
      // An ignored signal stays ignored across execv, so a write past the limit fails with EFBIG
      // and the program can report it, rather than dying from SIGXFSZ.
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit lim;
      lim.rlim_cur = lim.rlim_max = static_cast<rlim_t>(opts.file_size_limit);
      setrlimit(RLIMIT_FSIZE, &lim);
    }
    if (opts.unprivileged && geteuid() == 0) {
      // The group goes first: once setuid has given up root, setgid would be refused.
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(126);
    }
    if (opts.timeout_seconds > 0) alarm(opts.timeout_seconds);  // kept across execv
    std::vector<char*> argv;
    std::string argv0 = opts.argv0.empty() ? opts.program : opts.argv0;
    argv.push_back(const_cast<char*>(argv0.c_str()));
    for (const std::string& a : opts.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // execv doesn't search PATH, and a relative program path is resolved after the chdir above. It
    // returns only on failure, reported as 127; failures in the setup above give 126.
    execv(opts.program.c_str(), argv.data());
    _exit(127);
  }
  // While the parent held its own copy of this side, the read in FinishProgram would never fail
  // and its loop would hang.
  if (slave >= 0) close(slave);
  run.pid = pid;
  run.terminal = master;
  run.terminal_is_stderr = opts.stderr_terminal;
  return run;
}

std::string OutputSoFar(const Running& run) { return Slurp(run.capture + "/out"); }

RunResult FinishProgram(Running& run) {
  RunResult result;
  if (run.terminal >= 0) {
    // Read as it comes, so the program never waits on a full terminal; the
    // read fails (EIO) once the program's side is closed.
    char buf[4096];
    ssize_t n;
    // With both streams on the terminal they can't be told apart, and all bytes go to err.
    std::string& into = run.terminal_is_stderr ? result.err : result.out;
    while ((n = read(run.terminal, buf, sizeof buf)) > 0) into.append(buf, n);
    close(run.terminal);
    run.terminal = -1;
  }
  int status = 0;
  if (run.pid > 0 && waitpid(run.pid, &status, 0) == run.pid) {
    // A normal exit keeps its code; a signal gives 128 plus its number, so a run ended by the
    // alarm (SIGALRM, 14) shows as 142.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  run.pid = -1;
  if (result.out.empty()) result.out = Slurp(run.capture + "/out");
  if (result.err.empty()) result.err = Slurp(run.capture + "/err");
  RemoveTree(run.capture);
  return result;
}

RunResult RunProgram(const RunOptions& opts) {
  Running run = StartProgram(opts);
  return FinishProgram(run);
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

#ifdef MOXTA_BIN
std::string MoxtaBin() { return MOXTA_BIN; }
std::string MoxtaxBin() { return MOXTAX_BIN; }
std::string MoxCodecBin() { return MOXCODEC_BIN; }
#else
std::string MoxtaBin() { return "moxta"; }
std::string MoxtaxBin() { return "moxtax"; }
std::string MoxCodecBin() { return "mox-codec"; }
#endif

namespace {

// The hostile tests compare this text byte for byte and strip exactly its length, so every space
// and the closing blank line count.
std::string Banner(const std::string& edition_line) {
  return "        -----========= MOXTA ===========------------------------------\n"
         "MOXTA archiver version 0.93:169\n" +
         edition_line + "\n\n";
}

// Begins with a space because the program name is put directly before it.
const char kUsageHead[] =
    " <process option>  [optimal parameters] \n"
    "        <library filename> [files [files ...]]\n"
    "process option:\n";

}  // namespace

std::string MoxtaBanner() { return Banner(std::string(53, ' ') + "Optimized version"); }
std::string MoxtaxBanner() { return Banner(std::string(52, ' ') + "Extraction-only version"); }

std::string MoxtaUsage(const std::string& program) {
  return program + kUsageHead +
         "    A  : Add files to the archive\n"
         "    E  : Extract files from the archive\n"
         "    V  : View the contents of the archive\n"
         "    T  : Test the contents of the archive\n"
         "    M  : Move files to the archive (+)\n"
         "    Z  : Add comment to the archive\n"
         "    S  : Create self-extracting archive\n"
         "    C  : Convert archives (+)\n"
         "Optimal parameters:\n"
         "    -S     : Create SOLID archive\n"
         "    -Cn    : Change compression method\n"
         "    -A     : Analytic mode (+)\n"
         "    -Pname : Pack with <name> (e.g. -PLHA for LHA)\n";
}

std::string MoxtaxUsage(const std::string& program) {
  return program + kUsageHead +
         "    E  : Extract files from the archive\n"
         "    V  : View the contents of the archive\n"
         "    T  : Test the contents of the archive\n"
         "Optimal parameters:\n";
}
