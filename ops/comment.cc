// SPDX-License-Identifier: MIT
#include "ops/comment.h"

#include "container/format.h"
#include "container/reader.h"
#include "container/writer.h"
#include "ops/add.h"
#include "platform/lock.h"
#include "platform/message.h"
#include "platform/session.h"

namespace moxta {

int CommentArchive(Session& session, const std::string& library,
                   const std::vector<std::string>& files, const TempNames& temps) {
  SessionScope bound(session);
  if (files.empty()) {
    Say("Error: Comment file not specified\n");
    return 1;
  }
  ArchiveLock lock;
  LockArchive(library, true, false, &lock);
  ArchiveHeader header = {};
  if (ReadArchiveHeader(library.c_str(), &header) != 0) return 1;
  Say("Library %s : \n", External(library));
  if (CopyOutBody(library.c_str(), temps.t1.c_str()) != 0) return 1;
  // RewriteComment reports its own failures and the closing line follows all the
  // same, but a comment that was not stored fails the command.
  // The body copied out to T1 is no comment file of the user's: a name that
  // spells T1 or T2 names no file the user has.
  int status = 1;
  if (NamesOwnTemp(files[0], temps)) {
    Say("Error: Comment file does not exist\n");
  } else {
    status = RewriteComment(library.c_str(), temps.t1.c_str(), &header, files[0].c_str());
  }
  DeleteTemp(temps.t1);
  Say("  Appended %s\n", External(files[0]));
  return status;
}

}  // namespace moxta
