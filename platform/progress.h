// A one-line progress indicator on standard error for long steps
// (compressing, expanding, copying, checksumming), drawn only when standard
// error is a terminal and a step has run for half a second. It is written
// after whatever the line already shows and taken away with backspaces, so the
// screen, and standard output byte for byte, stay as they would be without it.
#pragma once

#include <cstdint>
#include <string>

// True when standard error is a terminal, so that the indicator can be drawn.
bool ProgressShown();

// Names the file the next steps work for (shown in the indicator).
void ProgressSubject(const std::string& name);

// A step over `total` bytes begins (0: unknown); a step still running ends.
void ProgressBegin(int64_t total);

// `bytes` more of the step are done; redraws a few times a second.
void ProgressAdvance(int64_t bytes);

// The step is over: the indicator, if drawn, is erased.
void ProgressEnd();
