#include "platform/progress.h"

#include <stdio.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr int64_t kShowAfterNs = 500000000;  // a step shorter than this shows nothing
constexpr int64_t kRedrawNs = 200000000;
constexpr size_t kSubjectChars = 24;

struct Step {
  bool active = false;
  int64_t total = 0;
  int64_t done = 0;
  int64_t started = 0;
  int64_t drawn_at = 0;
  size_t shown = 0;  // characters of the indicator on the screen now
};

Step step;
std::string subject;

int64_t Now() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

}  // namespace

bool ProgressShown() {
  static const bool terminal = isatty(fileno(stderr)) == 1;
  return terminal;
}

namespace {

// Control characters of a name would move the cursor: they are shown as "?".
std::string Printable(const std::string& text) {
  std::string out = text.size() > kSubjectChars ? "..." + text.substr(text.size() - kSubjectChars + 3)
                                                 : text;
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  return out;
}

void Erase() {
  if (step.shown == 0) return;
  std::string back(step.shown, '\b');
  fprintf(stderr, "%s%s%s", back.c_str(), std::string(step.shown, ' ').c_str(), back.c_str());
  fflush(stderr);
  step.shown = 0;
}

void Draw(int64_t now) {
  // Standard output's own text goes first, so the indicator follows it.
  fflush(stdout);
  double seconds = static_cast<double>(now - step.started) / 1e9;
  double rate = seconds > 0 ? static_cast<double>(step.done) / 1e6 / seconds : 0;
  char text[128];
  if (step.total > 0) {
    int64_t done = step.done < step.total ? step.done : step.total;
    snprintf(text, sizeof text, " [%s %.1f/%.1f MB %d%% %.1f MB/s]", Printable(subject).c_str(),
             static_cast<double>(done) / 1e6, static_cast<double>(step.total) / 1e6,
             static_cast<int>(done * 100 / step.total), rate);
  } else {
    snprintf(text, sizeof text, " [%s %.1f MB %.1f MB/s]", Printable(subject).c_str(),
             static_cast<double>(step.done) / 1e6, rate);
  }
  Erase();
  fputs(text, stderr);
  fflush(stderr);
  step.shown = std::string(text).size();
  step.drawn_at = now;
}

}  // namespace

void ProgressSubject(const std::string& name) { subject = name; }

void ProgressBegin(int64_t total) {
  ProgressEnd();
  if (!ProgressShown()) return;
  step.active = true;
  step.total = total > 0 ? total : 0;
  step.done = 0;
  step.started = Now();
  step.drawn_at = 0;
}

void ProgressAdvance(int64_t bytes) {
  if (!step.active) return;
  step.done += bytes;
  int64_t now = Now();
  if (now - step.started >= kShowAfterNs && now - step.drawn_at >= kRedrawNs) Draw(now);
}

void ProgressEnd() {
  if (!step.active) return;
  Erase();
  step.active = false;
}
