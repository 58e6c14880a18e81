// SPDX-License-Identifier: MIT
#include "platform/tempfiles.h"

#include <errno.h>
#include <stdio.h>
#include <unistd.h>

#include "platform/cleanup.h"
#include "platform/message.h"
#include "platform/native.h"
#include "platform/session.h"

namespace moxta {

namespace {

// Hands out numbered temporary names and makes their files only when they are first opened for
// writing. Each record has `name`, which callers keep using, and `real`, the name on disk; they
// differ once another file has taken the first name. Opening and deleting pass the identity noted
// at creation, so a name alone does not decide which file is meant. The records and the counter
// belong to the current session.
constexpr int32_t kTempCycle = 1000000;
#ifdef _WIN32
const char kSeparators[] = "/\\:";
#else
const char kSeparators[] = "/";
#endif

TempRegistry& Registry() { return CurrentSession().temps; }

bool OnDisk(const std::string& name) { return NameTaken(name.c_str()); }

std::string NextFreeName(const std::unordered_set<std::string>* avoid = nullptr) {
  TempRegistry& r = Registry();
  // One full round of the counter at most, wrapping from 999999 to 0; an empty string means every
  // number was refused. Names enter `taken` here and stay there after their files are deleted.
  for (int32_t tries = 0; tries < kTempCycle; ++tries) {
    std::string name = r.dir + std::to_string(r.counter) + ".tmp";
    r.counter = (r.counter + 1) % kTempCycle;
    if (r.taken.count(name) == 0 && !OnDisk(name) && (!avoid || avoid->count(name) == 0)) {
      r.taken.insert(name);
      return name;
    }
  }
  return std::string();
}

TempFile* Find(const std::string& name) {
  TempRegistry& r = Registry();
  // A quick refusal before the scan. Replacement names are in `taken` too, so a search by `real`
  // gets past it.
  if (r.taken.count(name) == 0) return nullptr;
  for (TempFile& t : r.temps) {
    if (t.name == name || t.real == name) return &t;
  }
  return nullptr;
}

void Unmake(TempFile* t) {
  ForgetMadeFile(t->slot);
  t->slot = -1;
  t->made = false;
}

// Makes the file of `t` exclusively, moving to the next free name while the
// current one is held by someone else.
int Make(TempFile* t, OwnAccess access) {
  SignalsHeld held;  // made and noted as one step
  for (;;) {
    int fd = CreateOwn(t->real.c_str(), access, &t->id);
    if (fd >= 0) {
      t->made = true;
      t->slot = NoteMadeFile(t->real.c_str(), t->id);
      return fd;
    }
    // Only a name already in use is worth another try; other errors go back with errno as it was
    // set.
    if (errno != EEXIST) return -1;
    // This adds to `taken` but not to `temps`, so `t` stays valid.
    std::string next = NextFreeName();
    if (next.empty()) {
      Say("Error: No temporary file name is free\n");
      errno = EEXIST;
      return -1;
    }
    t->real = next;
  }
}

}  // namespace

std::string TakeTempName() { return TakeTempNameAvoiding(nullptr); }

std::string TakeTempNameAvoiding(const std::unordered_set<std::string>* avoid) {
  std::string name = NextFreeName(avoid);
  if (!name.empty()) {
    TempFile t;
    t.name = name;
    t.real = name;
    Registry().temps.push_back(t);
  }
  return name;
}

void SetTempCounterValue(int32_t value) { Registry().counter = value % kTempCycle; }

bool IsTempName(const std::string& name) { return Find(name) != nullptr; }

bool NamesTempFile(const std::string& path) {
  FileId id;
  return NamesTempFile(path, PathIdentity(path.c_str(), &id) ? &id : nullptr);
}

bool NamesTempFile(const std::string& path, const FileId* id) {
  if (IsTempName(path)) return true;
  size_t slash = path.find_last_of(kSeparators);
  // Catches a spelling such as "./7.tmp" for "7.tmp" when the directory is the current one.
  // Keeping the separator makes the root "/" rather than an empty path.
  if (slash != std::string::npos && IsTempName(path.substr(slash + 1))) {
    FileId dir, here;
    if (PathIdentity(path.substr(0, slash + 1).c_str(), &dir) && PathIdentity(".", &here) &&
        SameFile(dir, here)) {
      return true;
    }
  }
  if (!id) return false;
  // Identity finds a run's file under other spellings or links; only made files have one to
  // compare.
  for (const TempFile& t : Registry().temps) {
    if (t.made && SameFile(*id, t.id)) return true;
  }
  return false;
}

int OpenTempFile(const std::string& name, TempAccess access) {
  TempFile* t = Find(name);
  // -2 says the name is not a temporary one, apart from -1, a failure described by errno.
  if (!t) return -2;
  if (access == TempAccess::kRead) {
    if (!t->made) {
      errno = ENOENT;
      return -1;
    }
    return OpenOwn(t->real.c_str(), OwnAccess::kRead, t->id);
  }
  OwnAccess own = access == TempAccess::kAppend ? OwnAccess::kAppend : OwnAccess::kWrite;
  if (t->made) {
    int fd = OpenOwn(t->real.c_str(), own, t->id);
    if (fd >= 0) {
      // The file is emptied only after it was opened against its noted identity, and not at all
      // for appending.
      if (access == TempAccess::kWrite && !TruncateFd(fd, 0)) {
        close(fd);
        return -1;
      }
      return fd;
    }
    // The run's file is gone or was replaced: whatever stands there now is not
    // the run's to write. The file is made anew, under a free name if need be.
    Unmake(t);
  }
  return Make(t, own);
}

void DeleteTempFile(const std::string& name) {
  TempFile* t = Find(name);
  if (!t || !t->made) return;
  // Removing the file and dropping its note form one step, as making and noting do.
  SignalsHeld held;
  RemoveIfSame(t->real.c_str(), t->id);
  Unmake(t);
}

void DeleteAllTempFiles() {
  // Deleting resets a record but keeps it in `temps`, so the loop stays valid and the name can be
  // opened for writing again.
  for (TempFile& t : Registry().temps) DeleteTempFile(t.name);
}

}  // namespace moxta
