// SPDX-License-Identifier: MIT
// A session: everything one run of a program, or one handle of the library,
// keeps between the steps it takes. Two sessions share nothing: each has its
// own temporary names and files, archive lock record, configuration location,
// message sink, progress line and codec state (LZHUF's ring and trees).
//
// The steps below the front end reach the session of the work they do through
// CurrentSession(): the session bound to the calling thread by a SessionScope
// (the programs bind theirs in main, the library one per call), or else the
// thread's own default session. So sessions on different threads never meet.
//
// One thing stays process-wide: the table of files a signal must remove
// (platform/cleanup.h), since a signal handler can't know sessions. Every
// session notes its files there and takes them out again.
#pragma once

#include <cstddef>
#include <string>

#include "platform/file.h"
#include "platform/lock.h"
#include "platform/message.h"
#include "platform/progress.h"
#include "platform/tempfiles.h"

namespace moxta {

// Codec states a session can keep, by method number 0..kCodecStates-1.
constexpr int kCodecStates = 8;

struct Session {
  TempRegistry temps;        // the temporary names taken and the files made
  HeldLock held;             // the archive lock held, for nested takes
  WrittenStreams written;    // streams being written that a signal removes
  ProgressLine progress;     // the progress indicator of the running step
  std::string config_path;   // moxta.ini's full path; empty: no configuration
  MessageSink sink = PrintingSink();  // where its messages go
  void* codec_state[kCodecStates] = {};  // each codec's own, zero at first

  Session() = default;
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
};

// The session bound to this thread, or the thread's default session.
Session& CurrentSession();

// Binds `session` to the calling thread for the scope's lifetime (scopes nest:
// the one before is bound again at the end).
struct SessionScope {
  Session* previous;
  explicit SessionScope(Session& session);
  ~SessionScope();
  SessionScope(const SessionScope&) = delete;
  SessionScope& operator=(const SessionScope&) = delete;
};

// The state codec `slot` keeps in `session`: `size` zero bytes at its first
// use, then whatever the codec left. nullptr when it can't be allocated or the
// slot is outside 0..kCodecStates-1.
void* CodecState(Session& session, int slot, size_t size);

}  // namespace moxta
