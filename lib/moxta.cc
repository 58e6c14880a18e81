// SPDX-License-Identifier: MIT
// The C interface over the operations: each call binds its handle's session to
// the calling thread, runs the operation and turns its status and messages into
// a moxta_status and an error text.
#include "lib/moxta.h"

#include <stdlib.h>
#include <string.h>

#include <new>
#include <string>
#include <vector>

#include "methods/registry.h"
#include "ops/add.h"
#include "ops/archive.h"
#include "ops/comment.h"
#include "platform/file.h"
#include "platform/livefiles.h"
#include "platform/message.h"
#include "platform/native.h"
#include "platform/session.h"
#include "platform/tempfiles.h"

using namespace moxta;

// State behind one session handle. Collect receives this object's address as its context, so the
// object must stay where moxta_session_new made it. The archives list holds the open handles, so
// that moxta_session_free can close those the caller left open.
struct moxta_session {
  Session session;
  moxta_sink sink = nullptr;
  void* user = nullptr;
  std::string temp_dir;  // private directory of the temporary files
  std::string error;     // the first error message of the last call
  std::vector<moxta_archive*> archives;
};

// The owner is a plain back pointer; it stays valid because a session closes its archives before
// it is deleted. The directories run parallel to opened.members, one for each index, and are
// filled once at opening, so pointers into them last as long as the handle.
struct moxta_archive {
  moxta_session* owner;
  OpenedArchive opened;
  std::vector<std::string> directories;  // each member's, terminated
};

namespace {

bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, strlen(prefix), prefix) == 0;
}

bool Has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// The level is read from the opening characters of the rendered text, with case and leading
// characters counting: "\nCan't" is an error, "Can't" alone is information. Rewording a message
// can therefore change its level and whether Collect keeps it as the call's error.
moxta_level LevelOf(const std::string& text) {
  if (StartsWith(text, "Error") || StartsWith(text, "Fatal Error") || StartsWith(text, "\nCan't") ||
      StartsWith(text, " UNEXPECTED END") || StartsWith(text, "BAD file ID") ||
      StartsWith(text, "Out of memory")) {
    return MOXTA_MESSAGE_ERROR;
  }
  return StartsWith(text, "Warning") ? MOXTA_MESSAGE_WARNING : MOXTA_MESSAGE_INFO;
}

// The session's sink: keeps the call's first error and passes everything on.
// The comment's echo (the body copy-out shows it) is not passed on: the
// comment is read with moxta_archive_comment.
void Collect(void* context, const Message& m) {
  moxta_session* s = static_cast<moxta_session*>(context);
  if (m.count == 1 && m.values[0].kind == MessageValue::Kind::kBytes) return;
  std::string text = RenderMessage(m, false);
  if (text.empty()) return;
  moxta_level level = LevelOf(text);
  // The first error wins until the next Call clears it. Line ends are cut from both sides for the
  // kept copy, so "\nCan't read x\n" becomes "Can't read x"; the sink still gets the full text.
  if (level == MOXTA_MESSAGE_ERROR && s->error.empty()) {
    size_t start = text.find_first_not_of('\n');
    size_t end = text.find_last_not_of('\n');
    s->error = start == std::string::npos ? text : text.substr(start, end - start + 1);
  }
  if (s->sink) s->sink(s->user, level, text.c_str());
}

// Derives the status from fragments of the error text. The first hit wins, so the order of the
// tests is part of the result: a text with both "corrupted" and "CRC" is a format error. "Error:
// File cannot be opened" passes the format, data, write and memory tests and matches "open". Note
// that "Can't read" means damaged data while "Cannot read" means a file that can't be read.
moxta_status StatusOfText(const std::string& e) {
  if (e.empty()) return MOXTA_ERROR_FAILED;
  if (Has(e, "not a MOXTA archive") || Has(e, "Wrong version") || Has(e, "corrupted")) {
    return MOXTA_ERROR_FORMAT;
  }
  if (Has(e, "CRC") || Has(e, "Premature EOF") || Has(e, "UNEXPECTED END") ||
      Has(e, "BAD file ID") || Has(e, "Can't read") || Has(e, "truncated")) {
    return MOXTA_ERROR_DATA;
  }
  if (Has(e, "write") || Has(e, "cannot be written")) return MOXTA_ERROR_WRITE;
  // Without its first letter the fragment matches both "Memory" and "memory".
  if (Has(e, "emory")) return MOXTA_ERROR_MEMORY;
  if (Has(e, "open") || Has(e, "does not exist") || Has(e, "Cannot read")) {
    return MOXTA_ERROR_OPEN;
  }
  return MOXTA_ERROR_FAILED;
}

// One call of the interface in `s`: binds its session and starts a new error.
struct Call {
  moxta_session* s;
  // Keeps the session bound for as long as the Call lives, so a Call must be made before the
  // operation and stay in scope until it is over.
  SessionScope bound;
  explicit Call(moxta_session* session) : s(session), bound(session->session) { s->error.clear(); }

  // The result of an operation's status (0, 1, kFatalStatus).
  moxta_status Result(int status) {
    // Status 0 is success even when an error message was collected. Otherwise a missing error text
    // means that something was left undone without an error being printed, and a present one picks
    // the code by its words.
    if (status == 0) return MOXTA_OK;
    return s->error.empty() ? MOXTA_ERROR_INCOMPLETE : StatusOfText(s->error);
  }
  moxta_status Fail(moxta_status status, const char* text) {
    // A message the operation has already left is kept in place of this general text; the status
    // returned is the given one either way.
    if (s->error.empty()) s->error = text;
    return status;
  }
};

std::string ReadAll(const std::string& path, bool* ok) {
  std::string data;
  OpenFile in(path.c_str(), "rb");
  *ok = static_cast<bool>(in);
  if (!in) return data;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, in.f)) > 0) data.append(buf, n);
  // fread returns 0 both at the end of the file and on an error, and only ferror tells them apart.
  // An empty file gives an empty string with *ok true, so callers must test *ok and not the
  // length.
  if (ferror(in.f)) *ok = false;
  return data;
}

}  // namespace

extern "C" {

const char* moxta_version(void) { return "0.93"; }

const char* moxta_status_text(moxta_status status) {
  switch (status) {
    case MOXTA_OK: return "success";
    case MOXTA_ERROR_ARGUMENT: return "invalid argument";
    case MOXTA_ERROR_OPEN: return "cannot open or read a file";
    case MOXTA_ERROR_FORMAT: return "not a valid MOXTA archive";
    case MOXTA_ERROR_DATA: return "damaged data";
    case MOXTA_ERROR_WRITE: return "cannot write a file";
    case MOXTA_ERROR_INCOMPLETE: return "not everything was done";
    case MOXTA_ERROR_MEMORY: return "out of memory";
    case MOXTA_ERROR_FAILED: return "failed";
  }
  return "unknown status";
}

const char* moxta_method_name(int method) {
  // The range is that of a signed 16-bit value and is tested before the cast: cut to 16 bits,
  // 65536 would become 0 and name a real method.
  if (method < -32768 || method > 32767) return nullptr;
  return MethodLongName(static_cast<MethodId>(method));
}

moxta_session* moxta_session_new(void) {
  moxta_session* s = new (std::nothrow) moxta_session;
  if (!s) return nullptr;
  s->temp_dir = MakePrivateDirectory();
  // A session can't work without its private directory, so NULL is also returned when that
  // directory can't be made.
  if (s->temp_dir.empty()) {
    delete s;
    return nullptr;
  }
  s->session.temps.dir = s->temp_dir + "/";
  s->session.progress.draws = false;
  s->session.sink.emit = Collect;
  s->session.sink.context = s;
  return s;
}

// The order matters. Archives are closed first, while their session still exists; each close takes
// its handle off the list, which ends the loop. The temporary files go next, because the directory
// can be removed only once it is empty.
void moxta_session_free(moxta_session* session) {
  if (!session) return;
  while (!session->archives.empty()) moxta_archive_close(session->archives.back());
  {
    // The inner block ends the binding before the session is deleted below.
    SessionScope bound(session->session);
    DeleteAllTempFiles();
  }
  RemoveEmptyDirectory(session->temp_dir.c_str());
  delete session;
}

void moxta_session_set_sink(moxta_session* session, moxta_sink sink, void* user) {
  if (!session) return;
  session->sink = sink;
  session->user = user;
}

void moxta_session_set_progress(moxta_session* session, moxta_progress progress, void* user) {
  if (!session) return;
  session->session.progress.report = progress;
  session->session.progress.report_context = user;
}

const char* moxta_session_error(const moxta_session* session) {
  return session ? session->error.c_str() : "";
}

moxta_status moxta_archive_open(moxta_session* session, const char* path,
                                moxta_archive** archive) {
  if (!session || !path || !archive) return MOXTA_ERROR_ARGUMENT;
  *archive = nullptr;
  Call call(session);
  moxta_archive* a = new (std::nothrow) moxta_archive;
  if (!a) return call.Fail(MOXTA_ERROR_MEMORY, "Error: Out of memory");
  a->owner = session;
  int status = OpenArchive(session->session, path, &a->opened);
  if (status != 0) {
    delete a;
    return call.Result(status);
  }
  for (const MemberRecord& m : a->opened.members) {
    // The directory field has a fixed size and may be full with no terminator, so the length is
    // bounded by kNameFieldSize; the string adds the terminator that C callers need.
    a->directories.emplace_back(m.entry.directory, strnlen(m.entry.directory, kNameFieldSize));
  }
  // The handle is listed only after everything succeeded, so the failure path above can delete it
  // without touching the list.
  session->archives.push_back(a);
  *archive = a;
  return MOXTA_OK;
}

void moxta_archive_close(moxta_archive* archive) {
  if (!archive) return;
  moxta_session* s = archive->owner;
  // No Call is made here, so closing an archive after a failure does not clear the session's error
  // text.
  CloseArchive(s->session, &archive->opened);
  for (size_t i = 0; i < s->archives.size(); ++i) {
    if (s->archives[i] == archive) {
      // The handle must leave the list before it is deleted, or moxta_session_free would close it
      // a second time.
      s->archives.erase(s->archives.begin() + static_cast<long>(i));
      break;
    }
  }
  delete archive;
}

int moxta_archive_solid(const moxta_archive* archive) {
  return archive && (archive->opened.header.layout & 1) ? 1 : 0;
}

int moxta_archive_method(const moxta_archive* archive) {
  // A null handle gives -1 too, so that value alone does not show that the handle was good.
  return archive ? MethodFromField(archive->opened.header.method) : -1;
}

const unsigned char* moxta_archive_comment(const moxta_archive* archive, size_t* size) {
  if (size) *size = archive ? archive->opened.comment.size() : 0;
  return archive ? reinterpret_cast<const unsigned char*>(archive->opened.comment.data()) : nullptr;
}

size_t moxta_archive_count(const moxta_archive* archive) {
  return archive ? archive->opened.members.size() : 0;
}

moxta_status moxta_archive_member(const moxta_archive* archive, size_t index,
                                  moxta_member* member) {
  if (!archive || !member || index >= archive->opened.members.size()) {
    return MOXTA_ERROR_ARGUMENT;
  }
  // This must stay a reference: member->name points into the record's own string, and a copy would
  // leave it dangling on return.
  const MemberRecord& m = archive->opened.members[index];
  member->name = m.name.c_str();
  member->directory = archive->directories[index].c_str();
  member->method = MethodFromField(m.entry.method);
  member->stored_size = m.entry.stored_size;
  member->size = m.entry.method == kStoredMethod ? m.entry.stored_size : -1;
  member->arc_crc = m.entry.arc_crc;
  member->arc_crc_set = m.entry.arc_crc_set != 0;
  member->ext_crc = m.entry.ext_crc;
  member->ext_crc_set = m.entry.ext_crc_set != 0;
  return MOXTA_OK;
}

moxta_status moxta_archive_extract_to(moxta_archive* archive, size_t index, const char* path) {
  if (!archive || !path || index >= archive->opened.members.size()) return MOXTA_ERROR_ARGUMENT;
  Call call(archive->owner);
  return call.Result(ExtractMemberTo(archive->owner->session, archive->opened, index, path));
}

moxta_status moxta_archive_extract(moxta_archive* archive, size_t index, const char* dest_dir) {
  if (!archive || !dest_dir || index >= archive->opened.members.size()) {
    return MOXTA_ERROR_ARGUMENT;
  }
  std::string name = MemberFileName(archive->opened, index);
  // The Call is made only in this branch, because the normal path gets its own in
  // moxta_archive_extract_to.
  if (name.empty()) {
    Call call(archive->owner);
    return call.Fail(MOXTA_ERROR_ARGUMENT, "Error: The member's name can't be a file name");
  }
  std::string dir = dest_dir;
  // With an empty directory "a.txt" would become "/a.txt", in the root; "." makes it "./a.txt".
  if (dir.empty()) dir = ".";
  return moxta_archive_extract_to(archive, index, (dir + "/" + name).c_str());
}

moxta_status moxta_archive_read(moxta_archive* archive, size_t index, unsigned char** data,
                                size_t* size) {
  if (!archive || !data || !size || index >= archive->opened.members.size()) {
    return MOXTA_ERROR_ARGUMENT;
  }
  *data = nullptr;
  *size = 0;
  Call call(archive->owner);
  // Extraction writes to a file, so the member goes through a temporary one and is read back. The
  // name is taken after the Call, with the session bound.
  std::string temp = TakeTempName();
  if (temp.empty()) return call.Fail(MOXTA_ERROR_WRITE, "Error: No temporary file name is free");
  int status = ExtractMemberTo(archive->owner->session, archive->opened, index, temp);
  bool ok = false;
  std::string bytes = status == 0 ? ReadAll(temp, &ok) : std::string();
  // Deleted before either result is looked at, so that the failure returns below leave no file
  // behind.
  DeleteTempFile(temp);
  if (status != 0) return call.Result(status);
  if (!ok) return call.Fail(MOXTA_ERROR_OPEN, "Error: Cannot read the extracted member");
  // At least one byte is asked for, since malloc(0) may return null and would pass for a lack of
  // memory. An empty member thus gives a non-null buffer with size 0.
  unsigned char* buffer = static_cast<unsigned char*>(malloc(bytes.size() ? bytes.size() : 1));
  if (!buffer) return call.Fail(MOXTA_ERROR_MEMORY, "Error: Out of memory");
  if (!bytes.empty()) memcpy(buffer, bytes.data(), bytes.size());
  *data = buffer;
  *size = bytes.size();
  return MOXTA_OK;
}

// Pairs with the malloc in moxta_archive_read. Freeing inside the library matters on Windows,
// where a DLL and its program can have separate heaps.
void moxta_free(void* data) { free(data); }

moxta_status moxta_add(moxta_session* session, const char* path, const char* const* paths,
                       size_t count, int solid, int method) {
  // The number -1 names the stored method and would pass the name lookup, so negative numbers are
  // refused by a test of their own.
  if (!session || !path || (count > 0 && !paths) || method < 0 ||
      moxta_method_name(method) == nullptr) {
    return MOXTA_ERROR_ARGUMENT;
  }
  Call call(session);
  AddRequest request;
  request.archive = path;
  request.library = path;
  request.method = static_cast<MethodId>(method);
  request.solid = solid != 0;
  for (size_t i = 0; i < count; ++i) {
    // Null entries are found before temporary names are taken or the archive is touched, so there
    // is nothing to undo.
    if (!paths[i]) return MOXTA_ERROR_ARGUMENT;
    request.files.push_back(paths[i]);
  }
  TempNames temps;
  if (!TakeTempNames(&temps)) return call.Result(1);
  int status = AddFiles(session->session, request, temps, nullptr);
  ReleaseTemps(temps);
  return call.Result(status);
}

moxta_status moxta_set_comment(moxta_session* session, const char* path,
                               const unsigned char* comment, size_t size) {
  if (!session || !path || (size > 0 && !comment)) return MOXTA_ERROR_ARGUMENT;
  Call call(session);
  // The comment goes through a file of the session's own directory.
  const std::string file = session->temp_dir + "/comment";
  {
    OpenFile out(file.c_str(), "wb");
    // With size 0 the write is skipped, so a null comment never reaches fwrite and an empty file
    // is made.
    bool ok = out && (size == 0 || fwrite(comment, 1, size, out.f) == size);
    // The close comes first in the test so that it also happens after a failed write. Its own
    // result counts because buffered data may reach the disk only then, and Windows normally won't
    // remove a file that is still open.
    if (!CloseChecked(out) || !ok) {
      RemoveName(file.c_str());
      return call.Fail(MOXTA_ERROR_WRITE, "Error: Cannot write the comment");
    }
  }
  TempNames temps;
  // Stays 1 when no temporary names can be had, so that case is reported as a failure.
  int status = 1;
  if (TakeTempNames(&temps)) {
    status = CommentArchive(session->session, path, {file}, temps);
    ReleaseTemps(temps);
  }
  // Removed on success and failure alike: a file left here would keep the session's directory from
  // being empty when moxta_session_free removes it.
  RemoveName(file.c_str());
  return call.Result(status);
}

}  // extern "C"
