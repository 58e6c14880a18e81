// SPDX-License-Identifier: MIT
#include "platform/progress.h"

#include <stdio.h>

#include <chrono>

#include "platform/session.h"
#include "platform/terminal.h"

namespace moxta {

namespace {

// Tracks one running step per session and shows it on standard error, through a callback, or both.
// ProgressBegin resets the counters, ProgressAdvance adds to them and redraws when enough time has
// passed, and ProgressEnd wipes the text. The state is in the current session's ProgressLine, so
// the calls of one step must run with the same session bound.
constexpr int64_t kShowAfterNs = 500000000;  // a step shorter than this shows nothing
constexpr int64_t kRedrawNs = 200000000;
constexpr size_t kSubjectChars = 24;

ProgressLine& Line() { return CurrentSession().progress; }

int64_t Now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// The terminal test is made once per process and kept, while `draws` is read afresh because the
// current session can change.
bool Drawn() {
  static const bool terminal = IsTerminal(stderr);
  return terminal && Line().draws;
}

bool ProgressShown() { return Drawn() || Line().report != nullptr; }

namespace {

// Control characters of a name would move the cursor: they are shown as "?".
std::string Printable(const std::string& text) {
  // A long name keeps its end: "..." and the last 21 bytes make 24.
  std::string out = text.size() > kSubjectChars ? "..." + text.substr(text.size() - kSubjectChars + 3)
                                                 : text;
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  return out;
}

void Erase() {
  ProgressLine& step = Line();
  if (step.shown == 0) return;
  // Backspaces, as many blanks, then backspaces again leave the cursor where the indicator began.
  std::string back(step.shown, '\b');
  fprintf(stderr, "%s%s%s", back.c_str(), std::string(step.shown, ' ').c_str(), back.c_str());
  fflush(stderr);
  step.shown = 0;
}

void Draw(int64_t now) {
  ProgressLine& step = Line();
  // Standard output's own text goes first, so the indicator follows it.
  fflush(stdout);
  double seconds = static_cast<double>(now - step.started) / 1e9;
  double rate = seconds > 0 ? static_cast<double>(step.done) / 1e6 / seconds : 0;
  char text[128];
  if (step.total > 0) {
    // More bytes than announced still show as 100%: with a total of 1000, a count of 1200 is drawn
    // as 1000. The rate uses the real count.
    int64_t done = step.done < step.total ? step.done : step.total;
    snprintf(text, sizeof text, " [%s %.1f/%.1f MB %d%% %.1f MB/s]", Printable(step.subject).c_str(),
             static_cast<double>(done) / 1e6, static_cast<double>(step.total) / 1e6,
             static_cast<int>(done * 100 / step.total), rate);
  } else {
    snprintf(text, sizeof text, " [%s %.1f MB %.1f MB/s]", Printable(step.subject).c_str(),
             static_cast<double>(step.done) / 1e6, rate);
  }
  Erase();
  fputs(text, stderr);
  fflush(stderr);
  // Counted from the buffer, so a text that snprintf cut short is still erased by its exact
  // length.
  step.shown = std::string(text).size();
  step.drawn_at = now;
}

}  // namespace

void ProgressSubject(const std::string& name) { Line().subject = name; }

void ProgressBegin(int64_t total) {
  // Ending comes before the check below, so an earlier step's text is wiped even when this one
  // will not be shown.
  ProgressEnd();
  ProgressLine& step = Line();
  if (!ProgressShown()) return;
  step.active = true;
  step.total = total > 0 ? total : 0;
  step.done = 0;
  step.started = Now();
  // Zero keeps the redraw interval from delaying the first drawing.
  step.drawn_at = 0;
  if (step.report) step.report(step.report_context, step.subject.c_str(), 0, step.total);
}

void ProgressAdvance(int64_t bytes) {
  ProgressLine& step = Line();
  if (!step.active) return;
  step.done += bytes;
  // The callback hears of every advance; the two time limits hold back only the drawing.
  if (step.report) step.report(step.report_context, step.subject.c_str(), step.done, step.total);
  if (!Drawn()) return;
  int64_t now = Now();
  if (now - step.started >= kShowAfterNs && now - step.drawn_at >= kRedrawNs) Draw(now);
}

void ProgressEnd() {
  ProgressLine& step = Line();
  if (!step.active) return;
  Erase();
  step.active = false;
}

}  // namespace moxta
