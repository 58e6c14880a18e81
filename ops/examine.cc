// SPDX-License-Identifier: MIT
#include "ops/examine.h"

#include <stdio.h>

#include "container/format.h"
#include "container/reader.h"
#include "methods/registry.h"
#include "ops/expand_ahead.h"
#include "platform/livefiles.h"
#include "platform/lock.h"
#include "platform/session.h"
#include "platform/progress.h"
#include "platform/message.h"

namespace moxta {

namespace {

// Prints the one-row summary of the header's own fields; returns the number of
// fields that failed.
int32_t PrintHeaderTest(const std::string& library, const ArchiveHeader& header) {
  int32_t errors = 0;
  Say("Testing %s : \n", External(library));
  Say("  ID   type method filesize CRC  \n"
        "  ---- ---- ------ -------- ---- \n"
        "  PASS ");
  if (header.layout == 0 || header.layout == 1) {
    Say("pass ");
  } else {
    Say("fail ");
    ++errors;
  }
  if (MethodLongName(MethodFromField(header.method)) != nullptr) {
    Say("pass   ");
  } else {
    Say("fail   ");
    ++errors;
  }
  Say("unknown  none \n\n");
  return errors;
}

// ExtractMembers from byte `start` of `sequence`, with the compressed members
// of a distributed archive expanded ahead on worker threads where that pays.
int Extract(const char* sequence, int64_t start, const char* pattern, bool distributed) {
  ExpandAhead ahead;
  if (distributed && SetUpExpandAhead(&ahead, sequence, start, pattern)) {
    const MemberAhead hooks = ExpandAheadHooks(&ahead);
    return ExtractMembers(sequence, pattern, &hooks, start);
  }
  return ExtractMembers(sequence, pattern, nullptr, start);
}

}  // namespace

int ExtractArchive(Session& session, const std::string& library,
                   const std::vector<std::string>& files, const TempNames& temps) {
  SessionScope bound(session);
  ArchiveLock lock;
  LockArchive(library, false, false, &lock);
  ProgressSubject(library);
  ArchiveHeader header = {};
  if (ReadArchiveHeader(library.c_str(), &header) != 0) return 1;
  // Every step reports its own failure and the flow goes on as before, but an
  // extraction that did not bring out every matching member intact fails.
  int status = 0;
  if (header.layout & 1) {
    MethodId method = MethodFromField(header.method);
    SayNow("Scanning %s (solid) : using %s\n", External(library),
           MethodNameForMessage(method));
    if (CopyOutBody(library.c_str(), temps.t1.c_str()) != 0) status = 1;
    CodecStatus expanded = RunMethod(method, MethodDirection::kExpand, temps.t1.c_str(), temps.t2.c_str());
    if (expanded == CodecStatus::kFatal) return kFatalStatus;
    if (expanded != CodecStatus::kOk) status = 1;
  }
  // A sound distributed archive is walked where it stands; anything else
  // through a copy of its body, which says what is wrong.
  const char* sequence = temps.t2.c_str();
  int64_t start = 0;
  if ((header.layout & 1) == 0) {
    SayNow("Scanning %s (distributed) : \n", External(library));
    // Where the copy could not be made, it goes on to say so.
    start = CurrentDirectoryWritable() ? BodyInPlace(library.c_str(), header) : -1;
    if (start >= 0) {
      sequence = library.c_str();
    } else {
      start = 0;
      if (CopyOutBody(library.c_str(), temps.t2.c_str()) != 0) status = 1;
    }
  }
  DeleteTemp(temps.t1);
  if (files.empty()) {
    int extracted = Extract(sequence, start, "*.*", (header.layout & 1) == 0);
    if (extracted == kFatalStatus) return kFatalStatus;
    if (extracted != 0) status = 1;
  } else {
    for (const std::string& pattern : files) {
      int extracted = Extract(sequence, start, pattern.c_str(), (header.layout & 1) == 0);
      if (extracted == kFatalStatus) return kFatalStatus;
      if (extracted != 0) status = 1;
    }
  }
  DeleteTemp(temps.t2);
  return status;
}

int ListArchive(Session& session, const std::string& library, bool test, const TempNames& temps) {
  SessionScope bound(session);
  int16_t error_sum = 0;
  ArchiveLock lock;
  LockArchive(library, false, false, &lock);
  ProgressSubject(library);
  ArchiveHeader header = {};
  if (ReadArchiveHeader(library.c_str(), &header) != 0) return 1;
  if (test) {
    int32_t errors = PrintHeaderTest(library, header);
    if (errors != 0) {
      Say("Error: %d errors detected in archive\n", errors);
      return 1;
    }
  } else {
    Say("Listing %s : \n", External(library));
  }
  FlushMessages();
  if (header.layout & 1) {
    SayNow("Extracting\r");
    CopyOutBody(library.c_str(), temps.t1.c_str());
    if (RunMethod(MethodFromField(header.method), MethodDirection::kExpand, temps.t1.c_str(), temps.t2.c_str()) ==
        CodecStatus::kFatal) {
      return kFatalStatus;
    }
    Say("          \r");
    DeleteTemp(temps.t1);
    error_sum = static_cast<int16_t>(error_sum + ListMembers(temps.t2.c_str(), test ? 1 : 0));
    DeleteTemp(temps.t2);
  } else {
    CopyOutBody(library.c_str(), temps.t1.c_str());
    error_sum = static_cast<int16_t>(error_sum + ListMembers(temps.t1.c_str(), test ? 1 : 0));
    DeleteTemp(temps.t1);
  }
  return error_sum != 0 ? 1 : 0;
}

}  // namespace moxta
