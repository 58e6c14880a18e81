// SPDX-License-Identifier: MIT
#include "fuzz/fuzz_util.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace {

std::vector<std::string>& ScratchDirs() {
  static std::vector<std::string> dirs;
  return dirs;
}

void RemoveScratchDirs() {
  for (const std::string& d : ScratchDirs()) RemoveTree(d);
}

}  // namespace

void QuietStdout() {
  const char* verbose = getenv("MOXTA_FUZZ_VERBOSE");
  if (verbose && *verbose && *verbose != '0') return;
  // Flushed first so that text already buffered still goes to the old destination; dup2 then
  // redirects descriptor 1 itself, which `stdout` keeps using.
  fflush(stdout);
  int fd = open("/dev/null", O_WRONLY);
  if (fd >= 0) {
    dup2(fd, 1);
    close(fd);
  }
}

FILE* MemStream(const uint8_t* data, size_t size) {
  int fd = memfd_create("moxta-fuzz", 0);
  if (fd < 0) Finding("memfd_create failed");
  size_t done = 0;
  // write may take fewer bytes than asked, so each pass goes on from `done`. With size 0 the loop
  // is skipped, so `data` may be null.
  while (done < size) {
    ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) Finding("memfd write failed");
    done += static_cast<size_t>(n);
  }
  lseek(fd, 0, SEEK_SET);
  // Unlike fopen, fdopen with a "w" mode does not truncate, so the bytes just written stay.
  FILE* f = fdopen(fd, "w+b");
  if (!f) Finding("fdopen failed");
  return f;
}

std::string StreamContents(FILE* f) {
  fflush(f);
  std::string bytes;
  if (fseek(f, 0, SEEK_SET) != 0) return bytes;
  char buf[8192];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
  return bytes;
}

FILE* NullSink() {
  FILE* f = fopen("/dev/null", "wb");
  if (!f) Finding("cannot open /dev/null");
  return f;
}

std::string MakeScratchDir() {
  // Memory-backed /dev/shm keeps the many small files of a run off the disk.
  const char* base = getenv("TMPDIR");
  if (!base || !*base) base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  std::string tmpl = std::string(base) + "/moxta-fuzz-XXXXXX";
  // mkdtemp replaces the X's in place, so it needs a writable, terminated copy.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) Finding("mkdtemp failed");
  // Registered once, for the first directory. Calling ScratchDirs() before atexit also builds the
  // static vector first, so it is destroyed only after the handler has run.
  if (ScratchDirs().empty()) atexit(RemoveScratchDirs);
  ScratchDirs().push_back(buf.data());
  return buf.data();
}

void RemoveTree(const std::string& path) {
  struct stat st;
  // lstat rather than stat, so a symbolic link is itself unlinked and its target is left alone.
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    // Without owner permissions the directory might not be listed or emptied, and rmdir would then
    // fail.
    chmod(path.c_str(), 0700);
    EmptyDir(path);
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

void EmptyDir(const std::string& dir) {
  // ListDir has read all the names before the first removal, so deleting does not disturb the
  // directory scan.
  for (const std::string& name : ListDir(dir)) RemoveTree(dir + "/" + name);
}

std::vector<std::string> ListDir(const std::string& dir) {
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

void WriteWholeFile(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) Finding("cannot create a scratch file");
  if (size > 0 && fwrite(data, 1, size, f) != size) Finding("cannot write a scratch file");
  // fclose writes out what is still buffered, so a full disk or the file size limit may show only
  // here.
  if (fclose(f) != 0) Finding("cannot close a scratch file");
}

std::string ReadWholeFile(const std::string& path, bool* exists) {
  std::string bytes;
  FILE* f = fopen(path.c_str(), "rb");
  if (exists) *exists = f != nullptr;
  if (!f) return bytes;
  char buf[8192];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
  fclose(f);
  return bytes;
}

void LimitFileSize(uint64_t bytes) {
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit lim;
  lim.rlim_cur = lim.rlim_max = static_cast<rlim_t>(bytes);
  setrlimit(RLIMIT_FSIZE, &lim);
}

void Finding(const char* what) {
  fflush(stdout);
  fprintf(stderr, "FUZZ FINDING: %s\n", what);
  // abort runs no atexit handlers, so the scratch directories stay behind after a finding.
  abort();
}
