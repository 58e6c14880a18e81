// The command's live temporary files, and the one way a codec ends the process.
#pragma once

#include <string>

// Notes a temporary file that the running command owns; EndProcess removes it.
void AddLiveFile(const std::string& path);

// Forgets a noted file (after the command has deleted it or handed the name on).
void DropLiveFile(const std::string& path);

// True when `path` is one of the noted live files.
bool IsLiveFile(const std::string& path);

// For fuzzing harnesses only: when set, the codec errors that would end the
// process make the codec call fail with status 1 instead (their message is still
// printed), so that the harness gets control back. Off in the programs.
void SetFatalErrorsReturn(bool on);
bool FatalErrorsReturn();

// Ends the process with `status` after flushing standard output and removing
// every live temporary file. Used by the codec errors that end the run.
[[noreturn]] void EndProcess(int status);
