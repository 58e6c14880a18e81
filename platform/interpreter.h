// SPDX-License-Identifier: MIT
// The command interpreter that runs external archivers' command lines.
#pragma once

#include <string>

namespace moxta {

// Runs `command_line` through the interpreter named by COMSPEC when it is set
// and not empty, else the system's own: on POSIX systems as
// `<interpreter> -c <command_line>` with /bin/sh by default; on Windows as
// `<interpreter> /c "<command_line>"` with cmd.exe from the system directory
// by default (cmd.exe takes the outer quotes off). Standard output is flushed
// first; the child inherits the current directory, standard input, output and
// error. Returns 0 when the interpreter exited with status 0, and non-zero
// when it exited otherwise, died by a signal (on Windows: ended by an
// exception), or could not be started.
int RunCommandInterpreter(const std::string& command_line);

// True when `value` can't leave a quoted word of a command line for this
// system's interpreter: it holds no control character and no single quote,
// and on Windows no double quote and no "%" (cmd.exe expands %NAME% even
// inside quotes).
bool StaysQuoted(const std::string& value);

}  // namespace moxta
