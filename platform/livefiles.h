// SPDX-License-Identifier: MIT
// How a program ends its run after an error that ends it (a codec's fatal
// error: the operations below the front end return kFatalStatus for it).
#pragma once

namespace moxta {

// The status an operation returns when an error that ends the run was met: its
// lines have been said, nothing more is said or done; the programs then end
// with EndProcess(1), the library fails the call.
constexpr int kFatalStatus = -1;

// Ends the process with `status` after flushing standard output and removing
// every file the current session made under its temporary names.
[[noreturn]] void EndProcess(int status);

}  // namespace moxta
