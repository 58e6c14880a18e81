// SPDX-License-Identifier: MIT
// A one-line progress indicator on standard error for long steps
// (compressing, expanding, copying, checksumming), drawn only when standard
// error is a terminal and a step has run for half a second. It is written
// after whatever the line already shows and taken away with backspaces, so the
// screen, and standard output byte for byte, stay as they would be without it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace moxta {

// Told of a step's progress: `done` bytes of `total` (0: unknown) for the file
// `subject`, at the step's start and as it goes.
using ProgressReport = void (*)(void* context, const char* subject, int64_t done, int64_t total);

// The indicator of one session (platform/session.h); the calls below draw the
// current session's, or report to its callback.
struct ProgressLine {
  bool draws = true;  // false: nothing is ever drawn (a library session)
  ProgressReport report = nullptr;
  void* report_context = nullptr;
  bool active = false;
  int64_t total = 0;
  int64_t done = 0;
  int64_t started = 0;
  int64_t drawn_at = 0;
  size_t shown = 0;  // characters of the indicator on the screen now
  std::string subject;
};

// True when the current session shows progress: it draws the indicator and
// standard error is a terminal, or it has a callback.
bool ProgressShown();

// Names the file the next steps work for (shown in the indicator).
void ProgressSubject(const std::string& name);

// A step over `total` bytes begins (0: unknown); a step still running ends.
void ProgressBegin(int64_t total);

// `bytes` more of the step are done; redraws a few times a second.
void ProgressAdvance(int64_t bytes);

// The step is over: the indicator, if drawn, is erased.
void ProgressEnd();

}  // namespace moxta
