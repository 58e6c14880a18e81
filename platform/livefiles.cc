#include "platform/livefiles.h"

#include <stdio.h>
#include <stdlib.h>

#include "platform/session.h"
#include "platform/tempfiles.h"

void SetFatalErrorsReturn(bool on) { CurrentSession().fatal_errors_return = on; }
bool FatalErrorsReturn() { return CurrentSession().fatal_errors_return; }

void EndProcess(int status) {
  fflush(stdout);
  DeleteAllTempFiles();
  exit(status);
}
