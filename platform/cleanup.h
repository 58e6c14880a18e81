// What a signal must undo before the run ends: files the run made and is still
// responsible for, and appends that are under way. The table is fixed-size and
// read only by the signal handler, so it is safe to consult from inside one.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstdint>

// Installs the handler for SIGINT, SIGTERM, SIGHUP and SIGPIPE: it cuts every
// noted append back to its old length, removes every noted file that is still
// the file the run made (same device and inode), and then ends the process by
// the same signal.
void InstallSignalCleanup();

// Holds off the cleanup signals while it lives, so that a file made and its
// note in the table happen as one step for the handler.
struct SignalsHeld {
  sigset_t old;
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;
};

// Notes a file the run made at `path` with identity `dev`/`ino`. Returns a slot
// for ForgetMadeFile, or -1 when the table is full or the path too long (the
// file is then not removed on a signal).
int NoteMadeFile(const char* path, dev_t dev, ino_t ino);
void ForgetMadeFile(int slot);

// Notes an append to the open descriptor `fd` whose file was `length` bytes
// long before it. Returns a slot for ForgetAppend, or -1.
int NoteAppend(int fd, int64_t length);
void ForgetAppend(int slot);
