// SPDX-License-Identifier: MIT
// The command executor. Each edition defines its own: the full one in update.cc,
// the extraction-only one in moxtax.cc.
#pragma once

#include "front/common.h"

namespace moxta {

// Runs one command: completes the library name, takes T1 and T2, and runs the
// flow the flags choose in the current session. Returns 0 or 1; a codec error
// that ends the run ends the process (EndProcess(1)) after its lines.
int ExecuteCommand(const Request& request);

}  // namespace moxta
