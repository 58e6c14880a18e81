#include "platform/livefiles.h"

#include <stdio.h>
#include <stdlib.h>

#include "platform/session.h"
#include "platform/tempfiles.h"


void EndProcess(int status) {
  fflush(stdout);
  DeleteAllTempFiles();
  exit(status);
}
