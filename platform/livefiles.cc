#include "platform/livefiles.h"

#include <stdio.h>
#include <stdlib.h>

#include "platform/tempfiles.h"

namespace {

bool fatal_errors_return = false;

}  // namespace

void SetFatalErrorsReturn(bool on) { fatal_errors_return = on; }
bool FatalErrorsReturn() { return fatal_errors_return; }

void EndProcess(int status) {
  fflush(stdout);
  DeleteAllTempFiles();
  exit(status);
}
