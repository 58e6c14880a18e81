// SPDX-License-Identifier: MIT
// The directory the running program lives in.
#pragma once

#include <string>

namespace moxta {

// Returns the directory of the program, with its trailing separator: the
// directory part of `argv0` when it has one, otherwise (the program was found on
// PATH) the directory of the running executable as the system reports it. The
// current directory never counts; an empty result means none could be found.
std::string ProgramDirectory(const char* argv0);

}  // namespace moxta
