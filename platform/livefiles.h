// The one way a codec ends the process, and the switch that turns it off for
// fuzzing harnesses.
#pragma once

// For fuzzing harnesses only: when set, the codec errors that would end the
// process make the codec call fail with status 1 instead (their message is still
// printed), so that the harness gets control back. Off in the programs.
void SetFatalErrorsReturn(bool on);
bool FatalErrorsReturn();

// Ends the process with `status` after flushing standard output and removing
// every file the run made under its temporary names. Used by the codec errors
// that end the run.
[[noreturn]] void EndProcess(int status);
