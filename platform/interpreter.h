// The command interpreter that runs external archivers' command lines.
#pragma once

#include <string>

namespace moxta {

// Runs `command_line` as `<interpreter> -c <command_line>`, where the interpreter
// is the program named by COMSPEC when it is set and not empty, else /bin/sh.
// Standard output is flushed first; the child inherits the current directory,
// standard input, output and error. Returns 0 when the interpreter exited with
// status 0, and non-zero when it exited otherwise, died by a signal, or could not
// be started.
int RunCommandInterpreter(const std::string& command_line);

}  // namespace moxta
