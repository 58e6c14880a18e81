// SPDX-License-Identifier: MIT
#include "container/writer.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <memory>
#include <new>
#include <string>

#include "container/checksum.h"
#include "container/fileutil.h"
#include "platform/cleanup.h"
#include "platform/file.h"
#include "platform/lock.h"
#include "platform/path.h"
#include "platform/tempfiles.h"
#include "platform/progress.h"
#include "platform/message.h"

namespace moxta {

namespace {

constexpr size_t kCopyBufferSize = 8192;
constexpr size_t kFieldChars = kNameFieldSize - 1;  // room left for the terminator
constexpr int64_t kMaxStoredSize = INT32_MAX;       // stored_size is signed 32-bit
constexpr long kBodyCrcOffset = 24;                  // body_crc, then body_crc_set
constexpr long kBodyCrcSetOffset = 28;

using CopyBuffer = std::unique_ptr<unsigned char[]>;

CopyBuffer NewCopyBuffer() { return CopyBuffer(new (std::nothrow) unsigned char[kCopyBufferSize]); }

void ReportWriteFailure(const char* name) { Say("Error: Cannot write %s\n", External(name)); }

// Copies `src` from its position to its end. False when a write failed.
bool CopyToEnd(FILE* src, FILE* dst, unsigned char* buf) {
  size_t n;
  ProgressBegin(FileLengthOf(src) - TellPos(src));
  while ((n = fread(buf, 1, kCopyBufferSize, src)) > 0) {
    if (fwrite(buf, 1, n, dst) != n) break;
    ProgressAdvance(static_cast<int64_t>(n));
  }
  ProgressEnd();
  return n == 0;
}

enum class Copied { kAll, kShortRead, kWriteFailed };

// How a member's data went into the target.
struct MemberCopy {
  bool written = true;   // every write succeeded
  bool changed = false;  // the source did not hold exactly the bytes measured
  uint32_t crc = 0;      // checksum of the bytes written
};

// Copies exactly `count` bytes of `src` to `dst`, making up with zero bytes what
// the source no longer holds, and checks that nothing follows them.
MemberCopy CopyMember(FILE* src, FILE* dst, int64_t count, unsigned char* buf) {
  MemberCopy c;
  int counter = 0;
  bool at_end = false;
  ProgressBegin(count);
  while (count > 0 && c.written) {
    size_t want = count < static_cast<int64_t>(kCopyBufferSize) ? static_cast<size_t>(count)
                                                                : kCopyBufferSize;
    size_t n = at_end ? 0 : fread(buf, 1, want, src);
    if (n < want) {
      memset(buf + n, 0, want - n);
      at_end = true;
      c.changed = true;
    }
    c.crc = BlockChecksum(c.crc, buf, want, counter);
    c.written = fwrite(buf, 1, want, dst) == want;
    count -= static_cast<int64_t>(want);
    ProgressAdvance(static_cast<int64_t>(want));
  }
  ProgressEnd();
  if (!at_end && getc(src) != EOF) c.changed = true;
  return c;
}

// Copies exactly `count` bytes of `src` from its position.
Copied CopyCount(FILE* src, FILE* dst, int64_t count, unsigned char* buf) {
  while (count > 0) {
    size_t want = count < static_cast<int64_t>(kCopyBufferSize) ? static_cast<size_t>(count)
                                                                : kCopyBufferSize;
    size_t n = fread(buf, 1, want, src);
    if (n > 0 && fwrite(buf, 1, n, dst) != n) return Copied::kWriteFailed;
    if (n < want) return Copied::kShortRead;
    count -= static_cast<int64_t>(n);
  }
  return Copied::kAll;
}

bool WriteRecord(FILE* f, const unsigned char* bytes, size_t size) {
  return fwrite(bytes, 1, size, f) == size;
}

// Copies `text` into a name field: at most 47 bytes, the rest zero.
void PutField(char field[kNameFieldSize], const std::string& text) {
  memset(field, 0, kNameFieldSize);
  memcpy(field, text.data(), text.size() < kFieldChars ? text.size() : kFieldChars);
}

// A name that fits the field, cut in its base name so the extension survives.
std::string StoredName(const PathParts& parts) {
  std::string whole = parts.base + parts.ext;
  if (whole.size() <= kFieldChars) return whole;
  if (parts.ext.size() >= kFieldChars) return whole.substr(0, kFieldChars);
  return parts.base.substr(0, kFieldChars - parts.ext.size()) + parts.ext;
}

// A rewritten archive is built in a new file beside the old one and renamed over
// it only once complete, so a failure part-way never costs the old archive.
struct Replacement {
  NewFileBeside made;  // the new file, the archive's real path
  int slot = -1;       // the new file's entry in the signal cleanup table
  OpenFile file;
};

// Makes the new file for `archive`. False when the archive exists but is not a
// regular file or may not be written, or when no file can be made beside it.
bool StartReplacement(const char* archive, Replacement* r) {
  SignalsHeld held;  // the new file and its note as one step
  int fd = MakeFileBeside(archive, &r->made);
  if (fd < 0) return false;
  r->slot = NoteMadeFile(r->made.temp.c_str(), r->made.id);
  if (!(r->file.f = fdopen(fd, "wb"))) {
    close(fd);
    RemoveName(r->made.temp.c_str());
    ForgetMadeFile(r->slot);
    return false;
  }
  return true;
}

void AbandonReplacement(Replacement* r) {
  CloseQuietly(r->file);
  RemoveName(r->made.temp.c_str());
  ForgetMadeFile(r->slot);
}

// Puts the complete new file under the archive's name. An existing archive is
// replaced only while it is the file the run locked; a new one never replaces
// a file that appeared meanwhile.
bool PutInPlace(const Replacement& r) {
  if (r.made.replaces) {
    if (LockedArchiveStands(r.made.target) == 0) return false;
    LetArchiveGoForRename();
  }
  return PutBeside(r.made);
}

// Flushes the new file, to the disk when it replaces an archive (a new one
// has nothing to lose), closes it and puts it in place.
bool FinishReplacement(Replacement* r) {
  bool ok = fflush(r->file.f) == 0 && (!r->made.replaces || SyncFd(fileno(r->file.f)));
  if (!CloseChecked(r->file)) ok = false;
  if (ok && PutInPlace(*r)) {
    ForgetMadeFile(r->slot);
    return true;
  }
  RemoveName(r->made.temp.c_str());
  ForgetMadeFile(r->slot);
  return false;
}

// The steps before an archive is written anew, in the order that leaves an
// existing archive untouched when one fails: open the body, obtain the copy
// buffer, make the new file. Prints the message of the step that failed
// (`create_failed` for the last one).
bool StartRewrite(const char* archive, const char* body, const char* create_failed,
                  OpenFile* in, CopyBuffer* buf, Replacement* r) {
  in->f = OpenStream(body, "rb");
  if (!in->f) {
    Say("Error: Cannot open file for read\n");
    return false;
  }
  *buf = NewCopyBuffer();
  if (!*buf) {
    Say("Error: Out of memory\n");
    return false;
  }
  if (!StartReplacement(archive, r)) {
    Say(create_failed);
    return false;
  }
  return true;
}

// Ends a replacement: a completely written new file is renamed over the archive,
// anything else is removed. Returns 0, or 1 after the write failure line.
int EndReplacement(Replacement* r, bool written, const char* archive) {
  if (written && FinishReplacement(r)) return 0;
  if (!written) AbandonReplacement(r);
  ReportWriteFailure(archive);
  return 1;
}

// Number of comment bytes the existing archive really holds after its header,
// at most `wanted`; `old` is left at the first of them.
int32_t KeptCommentLength(FILE* old, int32_t wanted) {
  if (!old || wanted <= 0) return 0;
  int64_t available = FileLength(old) - static_cast<int64_t>(kArchiveHeaderSize);
  if (available <= 0 || !SeekTo(old, kArchiveHeaderSize, SEEK_SET)) return 0;
  return available < wanted ? static_cast<int32_t>(available) : wanted;
}

}  // namespace

void DescribeEntry(const char* path, int64_t length, EntryHeader* entry) {
  ZeroFill(entry, static_cast<int32_t>(sizeof *entry));
  PathParts parts = SplitPath(path, false);
  std::string name = StoredName(parts);
  if (name.size() != parts.base.size() + parts.ext.size()) {
    Say("Warning: %s is stored under the name %s\n", External(path), External(name));
  }
  PutField(entry->name, name);
  PutField(entry->directory, parts.dir);
  entry->method = kStoredMethod;
  entry->stored_size = static_cast<int32_t>(length);
}

int BuildEntry(const char* path, EntryHeader* entry) {
  OpenFile file;
  if (!NamesTempFile(path)) file.f = OpenStream(path, "rb");
  int64_t length = file ? FileLength(file.f) : -1;
  if (length < 0) {
    Say("Error: %s cannot be opened for read\n", External(path));
    return 1;
  }
  if (length > kMaxStoredSize) {
    Say("Error: %s is too large for the archive\n", External(path));
    return 2;
  }
  DescribeEntry(path, length, entry);
  // The checksum from the same opening of the file.
  ProgressBegin(length);
  entry->ext_crc = StreamChecksum(file.f);
  ProgressEnd();
  entry->ext_crc_set = 1;
  return 0;
}

int AppendMember(const char* target, const char* source, EntryHeader* entry) {
  entry->arc_crc = FileChecksum(source);
  entry->arc_crc_set = 1;
  OpenFile out(target, "ab");
  if (!out) {
    Say("Error: Cannot open library for write\n");
    return 1;
  }
  OpenFile in(source, "rb");
  FileId in_id, out_id;
  if (!in || !StreamIdentity(in.f, &in_id) || !StreamIdentity(out.f, &out_id) ||
      SameFile(in_id, out_id)) {
    // Appending a file to itself would never reach the end of the source.
    Say("Error: Cannot open file for read\n");
    return 1;
  }
  if (FileLength(in.f) > kMaxStoredSize) {
    Say("Error: %s is too large for the archive\n", External(source));
    return 1;
  }
  CopyBuffer buf = NewCopyBuffer();
  if (!buf) {
    Say("Error: Out of memory\n");
    return 1;
  }
  const int out_fd = fileno(out.f);
  const int64_t old_length = FileLength(out.f);
  // A signal part-way cuts the target back as a failure does.
  int slot = NoteAppend(out_fd, old_length);
  unsigned char record[kEntryHeaderSize];
  EncodeEntryHeader(*entry, record);
  MemberCopy copy;
  copy.written = WriteRecord(out.f, record, sizeof record);
  if (copy.written) copy = CopyMember(in.f, out.f, entry->stored_size, buf.get());
  bool ok = copy.written && fflush(out.f) == 0;
  // A stored member's data is the file itself: it must also match the checksum
  // taken when its record was built.
  const bool changed = copy.changed || copy.crc != entry->arc_crc ||
                       (entry->method == kStoredMethod && entry->ext_crc_set != 0 &&
                        copy.crc != entry->ext_crc);
  if (ok && changed) {
    // The source changed between its checksum and its copy: the record takes
    // the checksum of the bytes it holds, so the member stays sound. Appending
    // is over; the record is rewritten where it went.
    entry->arc_crc = copy.crc;
    if (entry->method == kStoredMethod) entry->ext_crc = copy.crc;
    EncodeEntryHeader(*entry, record);
    ok = WriteAt(out_fd, old_length, record, sizeof record);
  }
  if (ok) ForgetAppend(slot);
  if (!CloseChecked(out)) ok = false;
  if (!ok) {
    ReportWriteFailure(target);
    // The target's length before the append, taken when it was opened.
    if (!TruncateName(target, old_length)) {
      // Nothing more can be done; the message above already reports the failure.
    }
    ForgetAppend(slot);
    return kAppendWriteFailed;
  }
  if (changed) {
    Say("Warning: %s changed while it was read\n", External(source));
    return kAppendChanged;
  }
  return 0;
}

int WriteDistributedHeader(const char* archive) {
  OpenFile out(archive, "wb");
  if (!out) {
    Say("Error: Distributed header cannot be written\n");
    return 1;
  }
  ArchiveHeader header;
  ZeroFill(&header, static_cast<int32_t>(sizeof header));
  SetArchiveMagic(&header);
  header.layout = 0;
  header.method = kStoredMethod;
  header.version = kArchiveVersion;
  header.comment_length = 0;
  unsigned char raw[kArchiveHeaderSize];
  EncodeArchiveHeader(header, raw);
  FileId made;
  bool ok = StreamIdentity(out.f, &made) && WriteRecord(out.f, raw, sizeof raw);
  if (!CloseChecked(out)) ok = false;
  if (!ok) {
    ReportWriteFailure(archive);
    RemoveIfSame(archive, made);
    return 1;
  }
  return 0;
}

int ClearBodyChecksum(const char* archive, ArchiveHeader* header) {
  if (header->body_crc_set == 0) return 0;
  OpenFile file(archive, "r+b");
  if (!file) {
    Say("Error: Cannot open library for write\n");
    return 1;
  }
  ArchiveHeader cleared = *header;
  cleared.body_crc_set = 0;
  unsigned char raw[kArchiveHeaderSize];
  EncodeArchiveHeader(cleared, raw);
  bool ok = SeekTo(file.f, kBodyCrcSetOffset, SEEK_SET) &&
            WriteRecord(file.f, raw + kBodyCrcSetOffset, 4) && fflush(file.f) == 0 &&
            SyncFd(fileno(file.f));
  if (!CloseChecked(file)) ok = false;
  if (!ok) {
    ReportWriteFailure(archive);
    return 1;
  }
  return 0;
}

int RefreshBodyChecksum(const char* archive, ArchiveHeader* header) {
  if (header->body_crc_set == 0) return 0;
  OpenFile file(archive, "r+b");
  if (!file) {
    Say("Error: Cannot open library for write\n");
    return 1;
  }
  int64_t body = static_cast<int64_t>(kArchiveHeaderSize) +
                 (header->comment_length > 0 ? header->comment_length : 0);
  if (!SeekTo(file.f, body, SEEK_SET)) {
    ReportWriteFailure(archive);
    return 1;
  }
  header->body_crc = StreamChecksum(file.f);
  unsigned char raw[kArchiveHeaderSize];
  EncodeArchiveHeader(*header, raw);
  // The checksum and its flag, which a cleared add had turned off.
  bool ok = SeekTo(file.f, kBodyCrcOffset, SEEK_SET) &&
            WriteRecord(file.f, raw + kBodyCrcOffset, 8);
  if (!CloseChecked(file)) ok = false;
  if (!ok) {
    ReportWriteFailure(archive);
    return 1;
  }
  return 0;
}

int WriteSolidArchive(const char* archive, const char* body, ArchiveHeader* header) {
  SetArchiveMagic(header);
  header->layout = 1;
  header->version = kArchiveVersion;
  header->body_crc = FileChecksum(body);
  header->body_crc_set = 1;
  int32_t wanted_comment = header->comment_length;
  header->comment_length = 0;
  OpenFile in;
  CopyBuffer buf;
  Replacement r;
  if (!StartRewrite(archive, body, "Error: Cannot open library for write\n", &in, &buf, &r)) {
    return 1;
  }
  // The old archive is still whole: its comment is carried into the new one.
  OpenFile old;
  if (wanted_comment > 0) old.f = OpenStream(r.made.target.c_str(), "rb");
  header->comment_length = KeptCommentLength(old.f, wanted_comment);
  unsigned char raw[kArchiveHeaderSize];
  EncodeArchiveHeader(*header, raw);
  bool ok = WriteRecord(r.file.f, raw, sizeof raw) &&
            (header->comment_length == 0 ||
             CopyCount(old.f, r.file.f, header->comment_length, buf.get()) == Copied::kAll) &&
            CopyToEnd(in.f, r.file.f, buf.get());
  CloseQuietly(old);  // on some systems an open file can't be renamed over
  return EndReplacement(&r, ok, archive);
}

int RewriteComment(const char* archive, const char* body, ArchiveHeader* header,
                   const char* comment) {
  if (!FileExists(comment)) {
    Say("Error: Comment file does not exist\n");
    return 1;
  }
  header->body_crc = FileChecksum(body);
  header->body_crc_set = 1;
  OpenFile text(comment, "rb");
  if (!text) {
    Say("Error: Cannot open comment file for read\n");
    return 1;
  }
  int64_t length = FileLength(text.f);
  if (length < 0 || length > kMaxStoredSize) {
    Say("Error: %s is too large for the archive\n", External(comment));
    return 1;
  }
  header->comment_length = static_cast<int32_t>(length);
  OpenFile in;
  CopyBuffer buf;
  Replacement r;
  if (!StartRewrite(archive, body, "Error: Cannot open library file for write\n", &in, &buf,
                    &r)) {
    return 1;
  }
  unsigned char raw[kArchiveHeaderSize];
  EncodeArchiveHeader(*header, raw);
  Copied comment_copy = Copied::kAll;
  bool ok = WriteRecord(r.file.f, raw, sizeof raw) &&
            (comment_copy = CopyCount(text.f, r.file.f, length, buf.get())) == Copied::kAll &&
            CopyToEnd(in.f, r.file.f, buf.get());
  if (!ok && comment_copy == Copied::kShortRead) {
    // A comment file that shrank while it was copied can't match comment_length.
    AbandonReplacement(&r);
    Say("Error: Cannot open comment file for read\n");
    return 1;
  }
  return EndReplacement(&r, ok, archive);
}

int WriteSolidArchiveBy(const char* archive, ArchiveHeader* header, const BodyWriter& body) {
  std::unique_ptr<char[]> stream_buffer;  // outlives the new file's stream
  CopyBuffer buf = NewCopyBuffer();
  Replacement r;
  if (!buf || !StartReplacement(archive, &r)) return kNoNewFile;
  if (body.io_buffer != 0) {
    stream_buffer.reset(new (std::nothrow) char[body.io_buffer]);
    if (stream_buffer) setvbuf(r.file.f, stream_buffer.get(), _IOFBF, body.io_buffer);
  }
  SetArchiveMagic(header);
  header->layout = 1;
  header->version = kArchiveVersion;
  header->body_crc = 0;  // known once the body is written
  header->body_crc_set = 1;
  // The old archive is still whole: its comment is carried into the new one.
  OpenFile old;
  if (header->comment_length > 0) old.f = OpenStream(r.made.target.c_str(), "rb");
  header->comment_length = KeptCommentLength(old.f, header->comment_length);
  unsigned char raw[kArchiveHeaderSize];
  EncodeArchiveHeader(*header, raw);
  bool ok = WriteRecord(r.file.f, raw, sizeof raw) &&
            (header->comment_length == 0 ||
             CopyCount(old.f, r.file.f, header->comment_length, buf.get()) == Copied::kAll);
  CloseQuietly(old);  // on some systems an open file can't be renamed over
  if (!ok) return EndReplacement(&r, false, archive);
  int written = body.write(body.context, r.file.f);
  if (written != 0) {
    AbandonReplacement(&r);
    return written;
  }
  // The body's checksum, read back from the new file, and the header again.
  OpenFile back(r.made.temp.c_str(), "rb");
  ok = fflush(r.file.f) == 0 && back &&
       SeekTo(back.f, static_cast<int64_t>(kArchiveHeaderSize) + header->comment_length,
              SEEK_SET);
  if (ok) {
    header->body_crc = StreamChecksum(back.f);
    EncodeArchiveHeader(*header, raw);
    ok = WriteAt(fileno(r.file.f), 0, raw, sizeof raw);
  }
  CloseQuietly(back);
  return EndReplacement(&r, ok, archive);
}

}  // namespace moxta
