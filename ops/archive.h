// SPDX-License-Identifier: MIT
// An archive opened for reading by the library: its header, comment and member
// records, with the member sequence kept in a temporary file of the session
// until it is closed, so members can be taken out one at a time.
#pragma once

#include <string>
#include <vector>

#include "container/format.h"
#include "container/reader.h"
#include "ops/names.h"

namespace moxta {

struct Session;

struct OpenedArchive {
  std::string library;
  ArchiveHeader header = {};
  std::string comment;  // the comment's bytes
  TempNames temps;      // t2 holds the member sequence
  std::vector<MemberRecord> members;
};

// Opens `library` under a shared lock: validates its header, reads its comment,
// copies out (and for a solid archive expands) the body into T2 and reads the
// member records. Says what the steps say (not the comment). Returns 0; 1 when
// the header is not valid, the body or the inner library could not be made, or
// the records don't end cleanly (the archive is closed again then);
// kFatalStatus (platform/livefiles.h) after a codec error that ends the run.
int OpenArchive(Session& session, const std::string& library, OpenedArchive* archive);

// Writes member `index` of `archive` to the file `output` (created or
// replaced). Returns 0 when it came out whole and intact, 1 otherwise (an index
// out of range says nothing), kFatalStatus as OpenArchive.
int ExtractMemberTo(Session& session, const OpenedArchive& archive, size_t index,
                    const std::string& output);

// The file name member `index` goes under: its stored name without drive or
// directory parts; "" when that is empty, "." or "..", which no file can be.
std::string MemberFileName(const OpenedArchive& archive, size_t index);

// Deletes the archive's temporary files; the archive is empty afterwards.
void CloseArchive(Session& session, OpenedArchive* archive);

}  // namespace moxta
