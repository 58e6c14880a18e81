// SPDX-License-Identifier: MIT
// moxtax, the extraction-only edition: start-up, command line and executor. It
// has no writers and no gateway, reads no configuration and starts no program.
#include <ctype.h>
#include <stdio.h>

#include "front/common.h"
#include "front/executor.h"
#include "ops/examine.h"
#include "platform/cleanup.h"
#include "platform/session.h"
#include "platform/livefiles.h"

namespace moxta {

namespace {

void PrintUsage(const char* program) {
  printf("%s <process option>  [optimal parameters] \n"
         "        <library filename> [files [files ...]]\n"
         "process option:\n"
         "    E  : Extract files from the archive\n"
         "    V  : View the contents of the archive\n"
         "    T  : Test the contents of the archive\n"
         "Optimal parameters:\n",
         program);
}

// Returns kShowUsage for a command-line error, else the executor's status.
int ParseCommandLine(int argc, char** argv) {
  Request request;
  if (argc < 2) return kShowUsage;
  if (!ParseCommandLetter(argv[1], "EVT", &request)) return kShowUsage;
  if (argc < 3) {
    fputs("Error: Not enough parameters\n", stdout);
    return kShowUsage;
  }
  int i = 2;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    if (toupper(static_cast<unsigned char>(argv[i][1])) != 'D') {
      ReportUnknownOption(argv[i]);
      return kShowUsage;
    }
    request.dflag = 1;
  }
  if (!TakeOperands(argc, argv, i, &request)) return kShowUsage;
  return ExecuteCommand(request);
}

}  // namespace

int ExecuteCommand(const Request& request) {
  std::string library = CompleteLibraryName(request.archive);
  TempNames temps;
  if (!TakeTempNames(&temps)) return 1;
  Session& session = CurrentSession();
  int status = 0;
  if (request.flags & CommandFlag::kExtract) {
    status = ExtractArchive(session, library, request.files, temps);
  } else if (request.flags & (CommandFlag::kView | CommandFlag::kTest)) {
    status = ListArchive(session, library, (request.flags & CommandFlag::kTest) != 0, temps);
  } else {
    fputs("Error: Unimplemented command specified\n", stdout);
  }
  // A codec error that ends the run: nothing more is said.
  if (status == kFatalStatus) EndProcess(1);
  ReleaseTemps(temps);
  return status;
}

int Main(int argc, char** argv) {
  const char* program = argc > 0 ? argv[0] : "moxtax";
  Session session;  // printing, as the programs do
  SessionScope bound(session);
  InstallSignalCleanup();
  PrintBanner("                                                    Extraction-only version");
  int status = ParseCommandLine(argc, argv);
  if (status == kShowUsage) {
    PrintUsage(program);
    status = 1;
  }
  fflush(stdout);
  return status;
}

}  // namespace moxta

int main(int argc, char** argv) { return moxta::Main(argc, argv); }
