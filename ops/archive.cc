// SPDX-License-Identifier: MIT
#include "ops/archive.h"

#include "methods/registry.h"
#include "platform/file.h"
#include "platform/livefiles.h"
#include "platform/lock.h"
#include "platform/session.h"

namespace moxta {

namespace {

// The comment bytes after the header, as many as the file holds.
std::string ReadComment(const std::string& library, const ArchiveHeader& header) {
  std::string comment;
  OpenFile in(library.c_str(), "rb");
  // A length of zero or less leaves here, before the cast to size_t below, which would turn -1
  // into a huge size.
  if (!in || header.comment_length <= 0 || !SeekTo(in.f, kArchiveHeaderSize, SEEK_SET)) {
    return comment;
  }
  comment.resize(static_cast<size_t>(header.comment_length));
  // The second resize trims to what fread returned: with a length of 100 and only 40 bytes left in
  // the file, the comment is 40 bytes.
  comment.resize(fread(&comment[0], 1, comment.size(), in.f));
  return comment;
}

int Open(const std::string& library, OpenedArchive* a) {
  ArchiveLock lock;
  // The lock is local to this call; members are taken out later from T2, not from the library.
  LockArchive(library, false, false, &lock);
  if (ReadArchiveHeader(library.c_str(), &a->header) != 0) return 1;
  a->comment = ReadComment(library, a->header);
  if (!TakeTempNames(&a->temps)) return 1;
  // The lowest layout bit picks the route: set, the body goes to T1 and is expanded into T2;
  // clear, it is copied straight to T2.
  if (a->header.layout & 1) {
    if (CopyOutBody(library.c_str(), a->temps.t1.c_str()) != 0) return 1;
    CodecStatus expanded = RunMethod(MethodFromField(a->header.method), MethodDirection::kExpand,
                                     a->temps.t1.c_str(), a->temps.t2.c_str());
    // Done before the status is looked at, so the compressed body goes on failure too.
    DeleteTemp(a->temps.t1);
    if (expanded == CodecStatus::kFatal) return kFatalStatus;
    if (expanded != CodecStatus::kOk) return 1;
  } else if (CopyOutBody(library.c_str(), a->temps.t2.c_str()) != 0) {
    return 1;
  }
  return ReadMemberRecords(a->temps.t2.c_str(), &a->members);
}

}  // namespace

int OpenArchive(Session& session, const std::string& library, OpenedArchive* archive) {
  SessionScope bound(session);
  *archive = OpenedArchive();
  archive->library = library;
  int status = Open(library, archive);
  // Open can fail with its names already taken and T2 partly written, so cleanup for its early
  // returns is here.
  if (status != 0) CloseArchive(session, archive);
  return status;
}

std::string MemberFileName(const OpenedArchive& archive, size_t index) {
  if (index >= archive.members.size()) return std::string();
  const std::string& name = archive.members[index].name;
  // The colon counts as a separator too: "C:a.txt" gives "a.txt", while "dir/" gives an empty
  // name.
  size_t cut = name.find_last_of("/\\:");
  std::string base = cut == std::string::npos ? name : name.substr(cut + 1);
  return base == "." || base == ".." ? std::string() : base;
}

int ExtractMemberTo(Session& session, const OpenedArchive& archive, size_t index,
                    const std::string& output) {
  SessionScope bound(session);
  if (index >= archive.members.size()) return 1;
  const MemberRecord& m = archive.members[index];
  OpenFile in(archive.temps.t2.c_str(), "rb");
  // The offset counts from the start of T2.
  if (!in || !SeekTo(in.f, m.data_offset, SEEK_SET)) return 1;
  // A compressed member goes through T1, free again once the body is out.
  return CopyOutMemberData(in.f, m.entry, output.c_str(), archive.temps.t1);
}

void CloseArchive(Session& session, OpenedArchive* archive) {
  SessionScope bound(session);
  // Must come before the reset, which clears the names it needs.
  ReleaseTemps(archive->temps);
  *archive = OpenedArchive();
}

}  // namespace moxta
