#include "platform/tempfiles.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unordered_set>
#include <vector>

#include "platform/cleanup.h"

namespace {

constexpr int32_t kTempCycle = 1000000;

struct TempFile {
  std::string name;  // the name the run knows it by
  std::string real;  // the name its file went under
  bool made = false;
  dev_t dev = 0;
  ino_t ino = 0;
  int slot = -1;     // its entry in the signal cleanup table
};

int32_t counter = 0;
std::vector<TempFile> temps;
std::unordered_set<std::string> taken;  // every name and real name in `temps`

bool OnDisk(const std::string& name) {
  struct stat st;
  return lstat(name.c_str(), &st) == 0;
}

std::string NextFreeName() {
  for (int32_t tries = 0; tries < kTempCycle; ++tries) {
    std::string name = std::to_string(counter) + ".tmp";
    counter = (counter + 1) % kTempCycle;
    if (taken.count(name) == 0 && !OnDisk(name)) {
      taken.insert(name);
      return name;
    }
  }
  return std::string();
}

TempFile* Find(const std::string& name) {
  if (taken.count(name) == 0) return nullptr;
  for (TempFile& t : temps) {
    if (t.name == name || t.real == name) return &t;
  }
  return nullptr;
}

bool Same(const struct stat& st, const TempFile& t) {
  return st.st_dev == t.dev && st.st_ino == t.ino;
}

void Unmake(TempFile* t) {
  ForgetMadeFile(t->slot);
  t->slot = -1;
  t->made = false;
}

// Opens the file the run made under `t`, checking that it still is that file.
int OpenMade(TempFile* t, int flags) {
  int fd = open(t->real.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
  struct stat st;
  if (fd >= 0 && fstat(fd, &st) == 0 && Same(st, *t)) return fd;
  if (fd >= 0) close(fd);
  errno = ENOENT;
  return -1;
}

// Makes the file of `t` exclusively, moving to the next free name while the
// current one is held by someone else.
int Make(TempFile* t, int flags) {
  SignalsHeld held;  // made and noted as one step
  for (;;) {
    int fd = open(t->real.c_str(), flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      struct stat st;
      if (fstat(fd, &st) != 0) {
        close(fd);
        return -1;
      }
      t->made = true;
      t->dev = st.st_dev;
      t->ino = st.st_ino;
      t->slot = NoteMadeFile(t->real.c_str(), t->dev, t->ino);
      return fd;
    }
    if (errno != EEXIST) return -1;
    std::string next = NextFreeName();
    if (next.empty()) {
      fputs("Error: No temporary file name is free\n", stdout);
      errno = EEXIST;
      return -1;
    }
    t->real = next;
  }
}

}  // namespace

std::string TakeTempName() {
  std::string name = NextFreeName();
  if (!name.empty()) {
    TempFile t;
    t.name = name;
    t.real = name;
    temps.push_back(t);
  }
  return name;
}

void SetTempCounterValue(int32_t value) { counter = value % kTempCycle; }

bool IsTempName(const std::string& name) { return Find(name) != nullptr; }

bool NamesTempFile(const std::string& path) {
  if (IsTempName(path)) return true;
  size_t slash = path.rfind('/');
  if (slash != std::string::npos && IsTempName(path.substr(slash + 1))) {
    struct stat dir, here;
    if (stat(path.substr(0, slash + 1).c_str(), &dir) == 0 && stat(".", &here) == 0 &&
        dir.st_dev == here.st_dev && dir.st_ino == here.st_ino) {
      return true;
    }
  }
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  for (const TempFile& t : temps) {
    if (t.made && Same(st, t)) return true;
  }
  return false;
}

int OpenTempFile(const std::string& name, TempAccess access) {
  TempFile* t = Find(name);
  if (!t) return -2;
  if (access == TempAccess::kRead) {
    if (!t->made) {
      errno = ENOENT;
      return -1;
    }
    return OpenMade(t, O_RDONLY);
  }
  int flags = O_WRONLY | (access == TempAccess::kAppend ? O_APPEND : 0);
  if (t->made) {
    int fd = OpenMade(t, flags);
    if (fd >= 0) {
      if (access == TempAccess::kWrite && ftruncate(fd, 0) != 0) {
        close(fd);
        return -1;
      }
      return fd;
    }
    // The run's file is gone or was replaced: whatever stands there now is not
    // the run's to write. The file is made anew, under a free name if need be.
    Unmake(t);
  }
  return Make(t, flags);
}

void DeleteTempFile(const std::string& name) {
  TempFile* t = Find(name);
  if (!t || !t->made) return;
  struct stat st;
  SignalsHeld held;
  if (lstat(t->real.c_str(), &st) == 0 && Same(st, *t)) unlink(t->real.c_str());
  Unmake(t);
}

void DeleteAllTempFiles() {
  for (TempFile& t : temps) DeleteTempFile(t.name);
}
