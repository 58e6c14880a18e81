// The full edition's command executor.
#include <stdio.h>

#include "front/common.h"
#include "front/executor.h"

int ExecuteCommand(MethodId, uint16_t, int16_t, const std::string& archive,
                   const std::vector<std::string>&, int16_t, ArchiverTable*) {
  std::string library = CompleteLibraryName(archive);
  TempNames temps = TakeTempNames();
  (void)library;
  DeleteTemp(temps.t1);
  DeleteTemp(temps.t2);
  fputs("Error: Unimplemented command specified\n", stdout);
  return 0;
}
