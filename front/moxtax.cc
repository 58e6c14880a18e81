// moxtax, the extraction-only edition: start-up, command line and executor. It
// has no writers and no gateway, reads no configuration and starts no program.
#include <ctype.h>
#include <stdio.h>

#include "front/common.h"
#include "front/executor.h"
#include "front/examine.h"
#include "platform/cleanup.h"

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
  return ExecuteCommand(request.method, request.flags, request.dflag, request.archive,
                        request.files, request.file_count, nullptr);
}

}  // namespace

int ExecuteCommand(MethodId, uint16_t flags, int16_t, const std::string& archive,
                   const std::vector<std::string>& files, int16_t, ArchiverTable*) {
  std::string library = CompleteLibraryName(archive);
  TempNames temps;
  if (!TakeTempNames(&temps)) return 1;
  int status = 0;
  if (flags & kExtract) {
    status = ExtractLibrary(library, files, temps);
  } else if (flags & (kView | kTest)) {
    status = ListLibrary(library, (flags & kTest) != 0, temps);
  } else {
    fputs("Error: Unimplemented command specified\n", stdout);
  }
  ReleaseTemps(temps);
  return status;
}

int main(int argc, char** argv) {
  const char* program = argc > 0 ? argv[0] : "moxtax";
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
