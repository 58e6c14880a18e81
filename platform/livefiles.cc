// SPDX-License-Identifier: MIT
#include "platform/livefiles.h"

#include <stdio.h>
#include <stdlib.h>

#include "platform/session.h"
#include "platform/tempfiles.h"

namespace moxta {

void EndProcess(int status) {
  fflush(stdout);
  // exit() doesn't unwind the stack, so the temporary files are removed explicitly before it.
  DeleteAllTempFiles();
  exit(status);
}

}  // namespace moxta
