// SPDX-License-Identifier: MIT
#include "platform/cleanup.h"

#include <signal.h>
#include <string.h>
#include <time.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <initializer_list>

namespace moxta {

namespace {

constexpr int kSlots = 64;
constexpr size_t kPathBytes = 4096;

enum SlotKind : int { kFree = 0, kMadeFile = 1, kAppend = 2, kClaimed = 3 };

// A slot is claimed atomically (sessions on several threads share the table),
// filled before its kind is set and its kind cleared before it is reused, so
// the handler only ever sees whole entries. Every member starts as zero bytes,
// so the table is set up before the program starts: a table built at start-up
// would touch each of its pages, a sixteenth of a millisecond of every run.
struct Slot {
  std::atomic<int> kind{kFree};
  char path[kPathBytes] = {};
  FileId id;
  int fd = 0;
  off_t length = 0;
};

Slot slots[kSlots];

// The handler and the steps that change the table (a file made and noted, a
// note taken out) exclude each other. Every step counts itself in `steps`, and
// one that makes a file holds the signals off (SignalsHeld), so the signal goes
// to a thread outside it. The handler first stops new steps (`ending`), then
// waits for those under way to end, so that what it walks is the table as it
// stays: a step that would begin after that waits for the end of the process
// instead, so no file is made that the handler can't see and no note is taken
// out of a file it then removes. The wait is bounded: a step that does not end
// within it (held up by the thread the handler interrupted) is not waited for.
std::atomic<int> steps{0};
std::atomic<int> ending{0};
constexpr int kStepWaitRounds = 2000;  // of 100 microseconds

static_assert(std::atomic<int>::is_always_lock_free, "the handler reads the slots");

void StopSteps() {
  ending.store(1);
  for (int i = 0; i < kStepWaitRounds && steps.load() > 0; ++i) {
    struct timespec pause = {0, 100000};
    nanosleep(&pause, nullptr);
  }
}

int Claim() {
  for (int i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (slots[i].kind.compare_exchange_strong(expected, kClaimed)) return i;
  }
  return -1;
}

void Publish(int i, SlotKind kind) { slots[i].kind.store(kind); }

[[noreturn]] void AwaitTheEnd() {
  for (;;) {
    struct timespec second = {1, 0};
    nanosleep(&second, nullptr);
  }
}

// A step: while the handler runs on another thread, none begins. A step
// inside another (a note taken inside a SignalsHeld) is part of it: only the
// outermost counts, so that one begun always ends.
thread_local int step_depth = 0;

void BeginStep() {
  if (step_depth++ > 0) return;
  steps.fetch_add(1);
  if (ending.load() != 0) {
    steps.fetch_sub(1);
    AwaitTheEnd();
  }
}

void EndStep() {
  if (--step_depth == 0) steps.fetch_sub(1);
}

// Noting and taking out are steps of their own, so that the handler sees a note
// whole or not at all, and never a note of a file the run goes on from; an
// append noted once the handler runs never begins. They do not hold the
// signals off (a few instructions each, and the commonest steps): a handler
// that interrupts one waits out its bound and finds the table as it was.
struct Step {
  Step() { BeginStep(); }
  ~Step() { EndStep(); }
  Step(const Step&) = delete;
  Step& operator=(const Step&) = delete;
};

void Release(int slot) {
  if (slot < 0 || slot >= kSlots) return;
  Step step;
  slots[slot].kind.store(kFree);
}

// Only async-signal-safe calls: nanosleep, ftruncate, lstat, unlink.
void Undo() {
  StopSteps();
  for (Slot& s : slots) {
    if (s.kind == kAppend && ftruncate(s.fd, s.length) != 0) {
      // Nothing more can be done from a signal handler.
    }
  }
  for (Slot& s : slots) {
    if (s.kind != kMadeFile) continue;
    struct stat st;
    if (lstat(s.path, &st) == 0 && static_cast<uint64_t>(st.st_dev) == s.id.volume &&
        static_cast<uint64_t>(st.st_ino) == s.id.index) {
      unlink(s.path);
    }
  }
}

void OnSignal(int sig) {
  Undo();
  // The handler was installed with SA_RESETHAND and SA_NODEFER: the signal now
  // takes its default action, ending the process by it.
  raise(sig);
}

}  // namespace

SignalsHeld::SignalsHeld() {
  sigset_t held;
  sigemptyset(&held);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&held, sig);
  pthread_sigmask(SIG_BLOCK, &held, &old);
  BeginStep();
}

SignalsHeld::~SignalsHeld() {
  EndStep();
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void InstallSignalCleanup() {
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESETHAND | SA_NODEFER;
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    struct sigaction old;
    // A signal the run was started with ignored (nohup, a shell's background
    // job) stays ignored.
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(sig, &sa, nullptr);
  }
}

int NoteMadeFile(const char* path, const FileId& id) {
  size_t len = strlen(path);
  if (len >= kPathBytes) return -1;
  Step step;
  int i = Claim();
  if (i < 0) return -1;
  memcpy(slots[i].path, path, len + 1);
  slots[i].id = id;
  Publish(i, kMadeFile);
  return i;
}

void ForgetMadeFile(int slot) { Release(slot); }

int NoteAppend(int fd, int64_t length) {
  Step step;
  int i = Claim();
  if (i < 0) return -1;
  slots[i].fd = fd;
  slots[i].length = static_cast<off_t>(length);
  Publish(i, kAppend);
  return i;
}

void ForgetAppend(int slot) { Release(slot); }

}  // namespace moxta
