// SPDX-License-Identifier: MIT
// A member is written as its record and data in one write when both fit the
// gather buffer; a larger one goes as a provisional record, its data in
// blocks, and the record again once the checksum is known. Either way the
// sequence is flushed at the end of each member, so a write failure is seen,
// and cut back, at the member that caused it.
#include "container/appender.h"

#include <stdio.h>
#include <string.h>

#include <new>

#include "container/checksum.h"
#include "container/fileutil.h"
#include "container/writer.h"
#include "platform/cleanup.h"
#include "platform/message.h"
#include "platform/progress.h"
#include "platform/tempfiles.h"

namespace moxta {

namespace {

constexpr size_t kGatherSize = size_t{256} << 10;   // record and data of a small member
constexpr size_t kBlock = size_t{64} << 10;          // a large member's data at a time
constexpr int64_t kMaxStoredSize = 0x7FFFFFFF;      // stored_size is signed 32-bit
static_assert(kGatherSize >= kEntryHeaderSize + kBlock, "a block fits behind a record");

bool OpenSink(MemberSink* sink) {
  if (sink->out) return true;
  sink->out.f = OpenStream(sink->target.c_str(), "ab");
  if (sink->out && !StreamIdentity(sink->out.f, &sink->id)) CloseQuietly(sink->out);
  if (!sink->out) return false;
  setvbuf(sink->out.f, nullptr, _IONBF, 0);
  sink->length = FileLengthOf(sink->out.f);
  return true;
}

// How a member's data went in.
struct DataCopy {
  bool written = true;
  bool changed = false;  // the source did not hold exactly the bytes measured
};

// Reads `count` bytes of `in` into `at`, zero bytes making up what is missing.
bool ReadExactly(FILE* in, unsigned char* at, size_t count, bool* at_end) {
  size_t n = *at_end ? 0 : fread(at, 1, count, in);
  if (n == count) return true;
  memset(at + n, 0, count - n);
  *at_end = true;
  return false;
}

// Writes the record and data of a member that fits the buffer, with a byte to
// spare, in one piece. The source, at its start, is read in one read of a
// byte more than measured: a regular file gives less only at its end.
DataCopy CopySmall(FILE* in, FILE* out, unsigned char* buf, EntryHeader* entry, bool stored) {
  DataCopy c;
  const size_t count = static_cast<size_t>(entry->stored_size);
  unsigned char* data = buf + kEntryHeaderSize;
  int64_t got = ReadAt(fileno(in), 0, data, count + 1);
  if (got < 0) got = 0;
  if (static_cast<size_t>(got) != count) c.changed = true;
  if (static_cast<size_t>(got) < count) memset(data + got, 0, count - static_cast<size_t>(got));
  int counter = 0;
  entry->arc_crc = BlockChecksum(0, buf + kEntryHeaderSize, count, counter);
  if (stored) entry->ext_crc = entry->arc_crc;
  EncodeEntryHeader(*entry, buf);
  c.written = fwrite(buf, 1, kEntryHeaderSize + count, out) == kEntryHeaderSize + count;
  return c;
}

// Writes a provisional record, the data block by block, then the record with
// the data's checksum where it went.
DataCopy CopyLarge(FILE* in, FILE* out, int64_t old_length, unsigned char* buf,
                   EntryHeader* entry, bool stored) {
  DataCopy c;
  EncodeEntryHeader(*entry, buf);
  c.written = fwrite(buf, 1, kEntryHeaderSize, out) == kEntryHeaderSize;
  int64_t count = entry->stored_size;
  uint32_t crc = 0;
  int counter = 0;
  bool at_end = false;
  ProgressBegin(count);
  while (count > 0 && c.written) {
    const size_t want = count < static_cast<int64_t>(kBlock) ? static_cast<size_t>(count) : kBlock;
    if (!ReadExactly(in, buf, want, &at_end)) c.changed = true;
    crc = BlockChecksum(crc, buf, want, counter);
    c.written = fwrite(buf, 1, want, out) == want;
    count -= static_cast<int64_t>(want);
    ProgressAdvance(static_cast<int64_t>(want));
  }
  ProgressEnd();
  if (!at_end && getc(in) != EOF) c.changed = true;
  entry->arc_crc = crc;
  if (stored) entry->ext_crc = crc;
  EncodeEntryHeader(*entry, buf);
  c.written = c.written && fflush(out) == 0 &&
              WriteAt(fileno(out), old_length, buf, kEntryHeaderSize);
  return c;
}

// Ends an append of `count` bytes to the sink begun at `old_length` (its
// signal slot `slot`): flushes it, and when that or an earlier write
// (`written` false) failed, says so and cuts the target back. False after a
// failure.
bool EndAppend(MemberSink* sink, int64_t old_length, int64_t count, int slot, bool written) {
  FILE* out = sink->out.f;
  const bool ok = written && fflush(out) == 0 && !ferror(out);
  if (!ok) {
    Say("Error: Cannot write %s\n", External(sink->target));
    // The target's length before the append, taken when it was opened.
    if (!TruncateFd(fileno(out), old_length)) {
      // Nothing more can be done; the message above already reports the failure.
    }
  }
  ForgetAppend(slot);
  if (!ok) CloseQuietly(sink->out);  // the next append starts from a fresh stream
  sink->length = old_length + count;
  return ok;
}

// Appends the record `entry` and `stored_size` bytes of `in` (opened as
// `source`, at its start; `in_id` and `before` its identity and stamp then).
// `stored` members keep the data's checksum as ext_crc too.
int AppendFrom(MemberSink* sink, FILE* in, const char* source, const FileId& in_id,
               const FileStamp& before, EntryHeader* entry, bool stored) {
  if (!OpenSink(sink)) {
    Say("Error: Cannot open library for write\n");
    return 1;
  }
  if (SameFile(in_id, sink->id)) {
    // Appending a file to itself would never reach the end of the source.
    Say("Error: Cannot open file for read\n");
    return 1;
  }
  if (before.length > kMaxStoredSize) {
    Say("Error: %s is too large for the archive\n", External(source));
    return 1;
  }
  if (!sink->buf) sink->buf.reset(new (std::nothrow) unsigned char[kGatherSize]);
  if (!sink->buf) {
    Say("Error: Out of memory\n");
    return 1;
  }
  entry->arc_crc_set = 1;
  FILE* out = sink->out.f;
  const int64_t old_length = sink->length;
  // A signal part-way cuts the target back as a failure does.
  int slot = NoteAppend(fileno(out), old_length);
  const bool small = kEntryHeaderSize + static_cast<size_t>(entry->stored_size) < kGatherSize;
  DataCopy copy = small ? CopySmall(in, out, sink->buf.get(), entry, stored)
                        : CopyLarge(in, out, old_length, sink->buf.get(), entry, stored);
  FileStamp after;
  if (!FdStamp(fileno(in), &after) || !SameStamp(before, after)) copy.changed = true;
  if (!EndAppend(sink, old_length, static_cast<int64_t>(kEntryHeaderSize) + entry->stored_size,
                 slot, copy.written)) {
    return kAppendWriteFailed;
  }
  if (copy.changed) {
    Say("Warning: %s changed while it was read\n", External(source));
    return kAppendChanged;
  }
  return 0;
}

}  // namespace

void CloseMemberSink(MemberSink* sink) { CloseQuietly(sink->out); }

FileMember AddFileMember(MemberSink* sink, const char* path, EntryHeader* entry) {
  FileMember r;
  OpenFile in;
  if (!NamesTempFile(path)) in.f = OpenStream(path, "rb");
  FileId id;
  FileStamp before;
  if (!in || !FdIdentityAndStamp(fileno(in.f), &id, &before)) {
    Say("Error: %s cannot be opened for read\n", External(path));
    return r;
  }
  if (before.length > kMaxStoredSize) {
    Say("Error: %s is too large for the archive\n", External(path));
    r.built = 2;
    return r;
  }
  DescribeEntry(path, before.length, entry);
  entry->ext_crc_set = 1;
  r.built = 0;
  r.appended = AppendFrom(sink, in.f, path, id, before, entry, true);
  return r;
}

int AppendToSink(MemberSink* sink, FILE* source, const char* name, EntryHeader* entry) {
  FileId id;
  FileStamp before;
  if (!FdIdentityAndStamp(fileno(source), &id, &before)) {
    if (!OpenSink(sink)) {
      Say("Error: Cannot open library for write\n");
      return 1;
    }
    Say("Error: Cannot open file for read\n");
    return 1;
  }
  return AppendFrom(sink, source, name, id, before, entry, false);
}

int AppendBytes(MemberSink* sink, const unsigned char* data, size_t size, EntryHeader* entry) {
  if (!OpenSink(sink)) {
    Say("Error: Cannot open library for write\n");
    return 1;
  }
  if (!sink->buf) sink->buf.reset(new (std::nothrow) unsigned char[kGatherSize]);
  if (!sink->buf || size > kGatherSize - kEntryHeaderSize) {
    Say("Error: Out of memory\n");
    return 1;
  }
  entry->stored_size = static_cast<int32_t>(size);
  int counter = 0;
  entry->arc_crc = BlockChecksum(0, data, size, counter);
  entry->arc_crc_set = 1;
  unsigned char* buf = sink->buf.get();
  EncodeEntryHeader(*entry, buf);
  memcpy(buf + kEntryHeaderSize, data, size);
  FILE* out = sink->out.f;
  const int64_t old_length = sink->length;
  int slot = NoteAppend(fileno(out), old_length);
  const bool written = fwrite(buf, 1, kEntryHeaderSize + size, out) == kEntryHeaderSize + size;
  return EndAppend(sink, old_length, static_cast<int64_t>(kEntryHeaderSize + size), slot, written)
             ? 0 : kAppendWriteFailed;
}

}  // namespace moxta
