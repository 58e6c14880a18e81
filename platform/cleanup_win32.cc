// SPDX-License-Identifier: MIT
#include "platform/cleanup.h"

#include <io.h>
#include <string.h>

#include "platform/win32.h"

namespace moxta {

namespace {

constexpr int kSlots = 64;
constexpr size_t kPathChars = 4096;

enum SlotKind : LONG { kFree = 0, kMadeFile = 1, kAppend = 2, kClaimed = 3 };

// A slot is claimed atomically (sessions on several threads share the table),
// filled before its kind is set and its kind cleared before it is reused, so
// the handler (which Windows runs on a thread of its own) only ever
// sees whole entries.
struct Slot {  // every member zero at first: the table needs no start-up code
  volatile LONG kind = kFree;
  wchar_t path[kPathChars] = {};
  FileId id;
  HANDLE file = nullptr;
  int64_t length = 0;
};

Slot slots[kSlots];

// Held by a step that makes a file and notes it (SignalsHeld), by one that
// notes an append or takes a note out, and by the handler, which keeps it: the
// handler never sees a file without its note, nor a note of a file the run has
// done with, and no append begins once it runs.
CRITICAL_SECTION step_lock;
const bool step_lock_ready = [] {
  InitializeCriticalSection(&step_lock);
  return true;
}();

int Claim() {
  for (int i = 0; i < kSlots; ++i) {
    if (InterlockedCompareExchange(&slots[i].kind, kClaimed, kFree) == kFree) return i;
  }
  return -1;
}

void Publish(int i, SlotKind kind) { InterlockedExchange(&slots[i].kind, kind); }

void Release(int slot) {
  if (slot < 0 || slot >= kSlots) return;
  EnterCriticalSection(&step_lock);
  InterlockedExchange(&slots[slot].kind, kFree);
  LeaveCriticalSection(&step_lock);
}

void Undo() {
  for (Slot& s : slots) {
    if (s.kind != kAppend) continue;
    LARGE_INTEGER at;
    at.QuadPart = s.length;
    if (SetFilePointerEx(s.file, at, nullptr, FILE_BEGIN)) SetEndOfFile(s.file);
  }
  for (Slot& s : slots) {
    if (s.kind != kMadeFile) continue;
    // Deleted through a handle on the file, so only the file the run made goes.
    HANDLE h = CreateFileW(s.path, DELETE | FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                           OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) continue;
    FileId now;
    if (HandleIdentity(h, &now, nullptr) && SameFile(now, s.id)) {
      FILE_DISPOSITION_INFO gone = {};
      gone.DeleteFile = TRUE;
      SetFileInformationByHandle(h, FileDispositionInfo, &gone, sizeof gone);
    }
    CloseHandle(h);
  }
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      EnterCriticalSection(&step_lock);  // kept: the process ends below
      Undo();
      // Ends the run at once, as the signal would: the status an interrupted
      // console program has, with nothing more written.
      TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void InstallSignalCleanup() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

SignalsHeld::SignalsHeld() : unused(0) { EnterCriticalSection(&step_lock); }

SignalsHeld::~SignalsHeld() { LeaveCriticalSection(&step_lock); }

int NoteMadeFile(const char* path, const FileId& id) {
  std::wstring wide = Wide(path);
  // The full path: the handler must find the file whatever the current
  // directory is by then.
  wchar_t full[kPathChars];
  DWORD n = GetFullPathNameW(wide.c_str(), kPathChars, full, nullptr);
  if (n == 0 || n >= kPathChars) return -1;
  int i = Claim();
  if (i < 0) return -1;
  memcpy(slots[i].path, full, (n + 1) * sizeof(wchar_t));
  slots[i].id = id;
  Publish(i, kMadeFile);
  return i;
}

void ForgetMadeFile(int slot) { Release(slot); }

int NoteAppend(int fd, int64_t length) {
  EnterCriticalSection(&step_lock);  // once the handler has it, no append begins
  int i = Claim();
  if (i >= 0) {
    slots[i].file = HandleOf(fd);
    slots[i].length = length;
    Publish(i, kAppend);
  }
  LeaveCriticalSection(&step_lock);
  return i;
}

void ForgetAppend(int slot) { Release(slot); }

}  // namespace moxta
