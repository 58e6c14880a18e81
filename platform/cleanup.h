// SPDX-License-Identifier: MIT
// What a signal must undo before the run ends: files the run made and is still
// responsible for, and appends that are under way. The table is fixed-size and
// read only by the signal handler, so it is safe to consult from inside one. It
// is the one table of the process: every session (platform/session.h) notes its
// files here, from any thread.
#pragma once

#include <signal.h>

#include <cstdint>

#include "platform/native.h"

namespace moxta {

// Installs the handler for SIGINT, SIGTERM, SIGHUP and SIGPIPE (on Windows:
// Ctrl-C, Ctrl-Break and the closing of the console): it cuts every noted
// append back to its old length, removes every noted file that is still the
// file the run made (same identity), and then ends the process by the same
// signal (on Windows with the status an interrupted console program has).
void InstallSignalCleanup();

// Holds off the cleanup signals in the calling thread while it lives, so that a
// file made and its note in the table happen as one step for the handler: a
// handler running on another thread waits for the step to end, and a step that
// would begin while a handler runs never does (the process is ending).
struct SignalsHeld {
#ifdef _WIN32
  int unused;  // on Windows the handler waits on a lock the step holds
#else
  sigset_t old;
#endif
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;
};

// Notes a file the run made at `path` with identity `id`. Returns a slot for
// ForgetMadeFile, or -1 when the table is full or the path too long (the file
// is then not removed on a signal).
int NoteMadeFile(const char* path, const FileId& id);
void ForgetMadeFile(int slot);

// Notes an append to the open descriptor `fd` whose file was `length` bytes
// long before it. Returns a slot for ForgetAppend, or -1.
int NoteAppend(int fd, int64_t length);
void ForgetAppend(int slot);

}  // namespace moxta
