// SPDX-License-Identifier: MIT
// The full edition's command executor: the entry steps, the gateway offers, and
// the self-extracting and fallback flows. The operations are in ops/.
#include "container/format.h"
#include "front/common.h"
#include "front/executor.h"
#include "gateway/templates.h"
#include "ops/add.h"
#include "ops/comment.h"
#include "ops/examine.h"
#include "platform/livefiles.h"
#include "platform/message.h"
#include "platform/session.h"

namespace moxta {

namespace {

// The first file argument, or "*.*" when there is none: all the gateway sees.
std::string GatewayPattern(const std::vector<std::string>& files) {
  return files.empty() ? std::string("*.*") : files[0];
}

// Done ends the command with 0, Failed with 1; Declined (-1 here) goes on.
int GatewayStatus(GatewayResult result) {
  if (result == GatewayResult::kDone) return 0;
  if (result == GatewayResult::kFailed) return 1;
  return -1;
}

const ArchiverTable& Archivers(const Request& request) {
  static ArchiverTable no_archivers;
  return request.table != nullptr ? *request.table : no_archivers;
}

// The gateway's offer of an add, before each of its passes.
int OfferAdd(void* context, const std::string& archive, const std::string& pattern) {
  const Request& request = *static_cast<const Request*>(context);
  return GatewayStatus(ExternalCompress(Archivers(request), archive, pattern));
}

int RunFlow(const Request& request, const std::string& library, const TempNames& temps) {
  Session& session = CurrentSession();
  const uint16_t flags = request.flags;
  const ArchiverTable& archivers = Archivers(request);
  if (flags & CommandFlag::kAdd) {
    AddRequest add;
    add.archive = request.archive;
    add.library = library;
    add.files = request.files;
    add.method = request.method;
    add.solid = (flags & CommandFlag::kSolid) != 0;
    AddOffer offer{OfferAdd, const_cast<Request*>(&request)};
    return AddFiles(session, add, temps, &offer);
  }
  if (flags & CommandFlag::kExtract) {
    int offered = GatewayStatus(
        ExternalExpand(archivers, request.archive, GatewayPattern(request.files)));
    if (offered >= 0) return offered;
    return ExtractArchive(session, library, request.files, temps);
  }
  if (flags & (CommandFlag::kView | CommandFlag::kTest)) {
    bool test = (flags & CommandFlag::kTest) != 0;
    GatewayResult result =
        test ? ExternalTest(archivers, request.archive)
             : ExternalView(archivers, request.archive, GatewayPattern(request.files));
    int offered = GatewayStatus(result);
    if (offered >= 0) return offered;
    return ListArchive(session, library, test, temps);
  }
  if (flags & CommandFlag::kComment) return CommentArchive(session, library, request.files, temps);
  if (flags & CommandFlag::kSfx) {
    Say("Error: I couldn't be p'd off to implement this yet\n");
    return 1;
  }
  Say("Error: Unimplemented command specified\n");
  return 0;
}

}  // namespace

int ExecuteCommand(const Request& request) {
  std::string library = CompleteLibraryName(request.archive);
  TempNames temps;
  if (!TakeTempNames(&temps)) return 1;
  int status = RunFlow(request, library, temps);
  // A codec error that ends the run: nothing more is said.
  if (status == kFatalStatus) EndProcess(1);
  // Every flow deletes what it made; this covers the paths that stop early.
  ReleaseTemps(temps);
  FlushMessages();
  return status;
}

}  // namespace moxta
