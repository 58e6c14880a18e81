// The full edition's command executor: the entry steps, the gateway offers, and
// the comment, self-extracting and fallback flows. The add flows are in add.cc,
// the inspection flows in examine.cc.
#include <stdio.h>

#include "container/format.h"
#include "container/reader.h"
#include "container/writer.h"
#include "front/add.h"
#include "front/common.h"
#include "front/executor.h"
#include "front/examine.h"
#include "gateway/templates.h"
#include "platform/lock.h"
#include "platform/terminal.h"

namespace {

// The first file argument, or "*.*" when there is none: all the gateway sees.
std::string GatewayPattern(const std::vector<std::string>& files) {
  return files.empty() ? std::string("*.*") : files[0];
}

// Done ends the command with 0, Failed with 1; Declined (-1 here) goes on.
int GatewayStatus(GatewayResult result) {
  if (result == kDone) return 0;
  if (result == kFailed) return 1;
  return -1;
}

int CommentFlow(const std::string& library, const std::vector<std::string>& files,
                const TempNames& temps) {
  if (files.empty()) {
    fputs("Error: Comment file not specified\n", stdout);
    return 1;
  }
  ArchiveLock lock;
  LockArchive(library, true, false, &lock);
  ArchiveHeader header = {};
  if (ReadArchiveHeader(library.c_str(), &header) != 0) return 1;
  printf("Library %s : \n", Shown(library).c_str());
  if (CopyOutBody(library.c_str(), temps.t1.c_str()) != 0) return 1;
  // RewriteComment reports its own failures and the closing line follows all the
  // same, but a comment that was not stored fails the command.
  // The body copied out to T1 is no comment file of the user's: a name that
  // spells T1 or T2 names no file the user has.
  int status = 1;
  if (NamesOwnTemp(files[0], temps)) {
    fputs("Error: Comment file does not exist\n", stdout);
  } else {
    status = RewriteComment(library.c_str(), temps.t1.c_str(), &header, files[0].c_str());
  }
  DeleteTemp(temps.t1);
  printf("  Appended %s\n", Shown(files[0]).c_str());
  return status;
}

int RunFlow(MethodId method, uint16_t flags, int16_t dflag, const std::string& archive,
            const std::vector<std::string>& files, int16_t file_count, ArchiverTable* table,
            const std::string& library, const TempNames& temps) {
  static ArchiverTable no_archivers;
  const ArchiverTable& archivers = table != nullptr ? *table : no_archivers;
  if (flags & kAdd) {
    int offered = GatewayStatus(ExternalCompress(archivers, archive, GatewayPattern(files)));
    if (offered >= 0) return offered;
    // The whole update holds the archive's lock; a second update waits.
    ArchiveLock lock;
    LockArchive(library, true, true, &lock);
    AddCall call;
    call.method = method;
    call.flags = flags;
    call.dflag = dflag;
    call.files = &files;
    call.file_count = file_count;
    call.table = table;
    call.library = library;
    call.temps = temps;
    call.lock = &lock;
    return (flags & kSolid) ? SolidAdd(call) : DistributedAdd(call);
  }
  if (flags & kExtract) {
    int offered = GatewayStatus(ExternalExpand(archivers, archive, GatewayPattern(files)));
    if (offered >= 0) return offered;
    return ExtractLibrary(library, files, temps);
  }
  if (flags & (kView | kTest)) {
    bool test = (flags & kTest) != 0;
    GatewayResult result = test ? ExternalTest(archivers, archive)
                                : ExternalView(archivers, archive, GatewayPattern(files));
    int offered = GatewayStatus(result);
    if (offered >= 0) return offered;
    return ListLibrary(library, test, temps);
  }
  if (flags & kComment) return CommentFlow(library, files, temps);
  if (flags & kSfx) {
    fputs("Error: I couldn't be p'd off to implement this yet\n", stdout);
    return 1;
  }
  fputs("Error: Unimplemented command specified\n", stdout);
  return 0;
}

}  // namespace

int ExecuteCommand(MethodId method, uint16_t flags, int16_t dflag, const std::string& archive,
                   const std::vector<std::string>& files, int16_t file_count,
                   ArchiverTable* table) {
  std::string library = CompleteLibraryName(archive);
  TempNames temps;
  if (!TakeTempNames(&temps)) return 1;
  int status =
      RunFlow(method, flags, dflag, archive, files, file_count, table, library, temps);
  // Every flow deletes what it made; this covers the paths that stop early.
  ReleaseTemps(temps);
  fflush(stdout);
  return status;
}
