// SPDX-License-Identifier: MIT
// moxta, the full edition: start-up and command line.
#include <ctype.h>
#include <stdio.h>

#include "front/common.h"
#include "front/executor.h"
#include "gateway/config.h"
#include "gateway/profiles.h"
#include "platform/cleanup.h"
#include "platform/session.h"

namespace moxta {

namespace {

void PrintUsage(const char* program) {
  printf("%s <process option>  [optimal parameters] \n"
         "        <library filename> [files [files ...]]\n"
         "process option:\n"
         "    A  : Add files to the archive\n"
         "    E  : Extract files from the archive\n"
         "    V  : View the contents of the archive\n"
         "    T  : Test the contents of the archive\n"
         "    M  : Move files to the archive (+)\n"
         "    Z  : Add comment to the archive\n"
         "    S  : Create self-extracting archive\n"
         "    C  : Convert archives (+)\n"
         "Optimal parameters:\n"
         "    -S     : Create SOLID archive\n"
         "    -Cn    : Change compression method\n"
         "    -A     : Analytic mode (+)\n"
         "    -Pname : Pack with <name> (e.g. -PLHA for LHA)\n",
         program);
}

// Returns kShowUsage for a command-line error, else the executor's status.
int ParseCommandLine(int argc, char** argv) {
  Request request;
  ArchiverTable table;
  // The table lives in this frame and `request` is later pointed at it, which holds because
  // ExecuteCommand returns before the frame ends.
  LoadArchiverTable(&table);
  if (argc < 2) return kShowUsage;
  if (!ParseCommandLetter(argv[1], "AMEVTZS", &request)) return kShowUsage;
  if (argc < 3) {
    fputs("Error: Not enough parameters\n", stdout);
    return kShowUsage;
  }
  int i = 2;
  // Options end at the first argument without a leading dash: for `moxta A -S -C1 lib a.txt`, i
  // stops at 4, on `lib`. An empty argument ends them too.
  for (; i < argc && argv[i][0] == '-'; ++i) {
    // Just the character after the dash picks the option, in upper or lower case. The cast keeps
    // bytes above 127 from reaching toupper as negative values, which would be undefined.
    switch (toupper(static_cast<unsigned char>(argv[i][1]))) {
      case 'C':
        request.method = ParseMethodOption(argv[i] + 2);
        // A method counts as known when it has a long name, so a bad -C is refused here, before
        // any archive work starts.
        if (MethodLongName(request.method) == nullptr) {
          fputs("Error: Unknown compression method\n", stdout);
          return kShowUsage;
        }
        break;
      case 'D': request.dflag = 1; break;
      case 'P': SelectArchiverByName(&table, argv[i] + 2); break;
      // Or-ed in, so flags already set from the command letter stay.
      case 'S': request.flags |= CommandFlag::kSolid; break;
      default: ReportUnknownOption(argv[i]); return kShowUsage;
    }
  }
  if (!TakeOperands(argc, argv, i, &request)) return kShowUsage;
  request.table = &table;
  return ExecuteCommand(request);
}

}  // namespace

int Main(int argc, char** argv) {
  const char* program = argc > 0 ? argv[0] : "moxta";
  Session session;  // printing, as the programs do
  SessionScope bound(session);
  InstallSignalCleanup();
  // Must follow the binding of the session, since the path is stored in the current one, and
  // precede ParseCommandLine, which loads the archiver table.
  SetConfigProgramPath(program);
  PrintBanner("                                                     Optimized version");
  int status = ParseCommandLine(argc, argv);
  // kShowUsage is internal: the caller of the process sees 1 instead.
  if (status == kShowUsage) {
    PrintUsage(program);
    status = 1;
  }
  fflush(stdout);
  return status;
}

}  // namespace moxta

int main(int argc, char** argv) { return moxta::Main(argc, argv); }
