// SPDX-License-Identifier: MIT
#include "container/reader.h"

#include <stdio.h>
#include <string.h>

#include <memory>
#include <new>
#include <string>

#include "container/checksum.h"
#include "container/fileutil.h"
#include "methods/registry.h"
#include "platform/file.h"
#include "platform/livefiles.h"
#include "platform/memstream.h"
#include "platform/tempfiles.h"
#include "platform/terminal.h"
#include "platform/progress.h"
#include "platform/message.h"

namespace moxta {

namespace {

constexpr size_t kCopyBufferSize = 8192;
constexpr int64_t kBlock = static_cast<int64_t>(kCopyBufferSize);

using CopyBuffer = std::unique_ptr<unsigned char[]>;

CopyBuffer NewCopyBuffer() { return CopyBuffer(new (std::nothrow) unsigned char[kCopyBufferSize]); }

// A record of the walk, with its name terminated even when all 48 bytes are used.
struct Member {
  EntryHeader entry;
  char name[kNameFieldSize + 1];
};

// Records read by their position through a window of the file: a walk over
// many small members reads the file in large pieces and never moves its
// stream (the C library drops its buffer on every seek).
struct RecordWindow {
  int fd = -1;
  std::unique_ptr<unsigned char[]> buf;
  int64_t at = 0;   // where the bytes held begin
  size_t held = 0;  // how many are held
};

constexpr size_t kWindowSize = size_t{64} << 10;

bool OpenWindow(RecordWindow* w, FILE* stream) {
  w->fd = fileno(stream);
  w->buf.reset(new (std::nothrow) unsigned char[kWindowSize]);
  return static_cast<bool>(w->buf);
}

// Reads the record at `pos`. False when the sequence ends inside it.
bool ReadMemberAt(RecordWindow* w, int64_t pos, Member* m) {
  if (pos < w->at || pos + static_cast<int64_t>(kEntryHeaderSize) >
                         w->at + static_cast<int64_t>(w->held)) {
    const int64_t got = ReadAt(w->fd, pos, w->buf.get(), kWindowSize);
    w->at = pos;
    w->held = got > 0 ? static_cast<size_t>(got) : 0;
    if (w->held < kEntryHeaderSize) return false;
  }
  DecodeEntryHeader(w->buf.get() + (pos - w->at), &m->entry);
  memcpy(m->name, m->entry.name, kNameFieldSize);
  m->name[kNameFieldSize] = '\0';
  return true;
}

// Where the data of a member read at `record` ends, or -1 when its size is
// negative or the data would reach past `length`.
int64_t DataEnd(int64_t record, const EntryHeader& entry, int64_t length) {
  if (entry.stored_size < 0) return -1;
  int64_t end = record + static_cast<int64_t>(kEntryHeaderSize) + entry.stored_size;
  return end <= length ? end : -1;
}

// Puts the stream after the `count` data bytes that begin at `start`, or at its
// end when the data is cut short; never before `start`.
void SkipPast(FILE* stream, int64_t start, int64_t count) {
  int64_t length = FileLength(stream);
  int64_t target = count > 0 ? start + count : start;
  if (target > length) target = length;
  if (target < start) target = start;
  SeekTo(stream, target, SEEK_SET);
}


// Removes a file the step wrote: a temporary one through the run's own record,
// any other only while it is still the file `made` describes.
void Discard(const char* path, const FileId& made) {
  if (IsTempName(path)) {
    DeleteTempFile(path);
  } else {
    RemoveIfSame(path, made);
  }
}

// Extracts one member, its record at `record`: 0 when it was written whole and
// intact, 1 when not, or kFatalStatus when its expansion met an error that ends
// the run (then nothing more is said). Work done ahead for it is taken or
// dropped.
int ExtractOne(FILE* stream, const Member& m, const std::string& temp, const FileId& sequence,
               int64_t record, const MemberAhead* ahead) {
  SayNow("  Extracting %s ...", External(m.name));
  ProgressSubject(m.name);
  std::string out = MemberOutputName(m.name);
  int status = 1;
  if (RefusedOutput(out, sequence)) {
    if (ahead) ahead->drop(ahead->context, record);
    Say("Error: Cannot open %s for write\n", External(out));
  } else {
    status = ahead ? ahead->take(ahead->context, record, m.entry, out.c_str(), temp) : kNotAhead;
    if (status == kNotAhead) {
      SeekTo(stream, record + static_cast<int64_t>(kEntryHeaderSize), SEEK_SET);
      status = CopyOutMemberData(stream, m.entry, out.c_str(), temp);
    }
    if (status == kFatalStatus) return kFatalStatus;
  }
  Say("done\n");
  return status;
}

// A compressed member of this size or less is expanded from memory: the
// temporary file it would go through costs more than its expansion.
constexpr int64_t kInMemory = int64_t{64} << 10;

// Expands a small compressed member whose data is whole and sound straight from
// memory into `output`; `temp` names the source in the codec's lines, as if the
// data had gone through it. Returns kNotAhead, the stream back at the data,
// when the member is larger, damaged or the system has no memory streams: the
// temporary file then takes the member and says what is wrong.
int ExpandFromMemory(FILE* stream, const EntryHeader& entry, const char* output,
                     const std::string& temp) {
  if (!HaveMemoryStreams()) return kNotAhead;
  const int64_t start = TellPos(stream);
  const int64_t size = entry.stored_size;
  if (size <= 0 || size > kInMemory || start < 0) return kNotAhead;
  const size_t bytes = static_cast<size_t>(size);
  CopyBuffer data(new (std::nothrow) unsigned char[bytes]);
  int counter = 0;
  if (!data || fread(data.get(), 1, bytes, stream) != bytes ||
      (entry.arc_crc_set != 0 && BlockChecksum(0, data.get(), bytes, counter) != entry.arc_crc)) {
    SeekTo(stream, start, SEEK_SET);
    return kNotAhead;
  }
  FILE* in = OpenMemoryReader(data.get(), bytes);
  if (!in) {
    SeekTo(stream, start, SEEK_SET);
    return kNotAhead;
  }
  ProgressBegin(size);
  ProgressAdvance(size);
  ProgressEnd();
  const CodecStatus expanded = RunMethodFrom(MethodFromField(entry.method),
                                             MethodDirection::kExpand, in, size, temp.c_str(),
                                             output);
  fclose(in);
  if (expanded == CodecStatus::kFatal) return kFatalStatus;
  return expanded == CodecStatus::kOk ? 0 : 1;
}

// Drops whatever was done ahead when the walk ends, on every path.
struct AheadEnd {
  const MemberAhead* ahead;
  ~AheadEnd() {
    if (ahead) ahead->drop(ahead->context, -1);
  }
};

}  // namespace

std::string MemberOutputName(const char* name) {
  const char* base = name;
  for (const char* p = name; *p; ++p) {
    if (*p == '/' || *p == '\\' || *p == ':') base = p + 1;
  }
  return base;
}

bool RefusedOutput(const std::string& out, const FileId& sequence) {
  FileId id;
  const bool exists = PathIdentity(out.c_str(), &id);
  return NamesTempFile(out, exists ? &id : nullptr) || (exists && SameFile(id, sequence));
}

int CopyOutMemberData(FILE* stream, const EntryHeader& entry, const char* output,
                      const std::string& temp) {
  if (entry.method == kStoredMethod) {
    return CopyOutMember(stream, output, entry.stored_size, entry) == 0 ? 0 : 1;
  }
  const int from_memory = ExpandFromMemory(stream, entry, output, temp);
  if (from_memory != kNotAhead) return from_memory;
  int status = 1;
  if (CopyOutMember(stream, temp.c_str(), entry.stored_size, entry) == 0) {
    CodecStatus expanded =
        RunMethod(MethodFromField(entry.method), MethodDirection::kExpand, temp.c_str(), output);
    if (expanded == CodecStatus::kFatal) return kFatalStatus;
    status = expanded == CodecStatus::kOk ? 0 : 1;
  }
  DeleteTempFile(temp);
  return status;
}

int ReadMemberRecords(const char* sequence, std::vector<MemberRecord>* records, int64_t start) {
  OpenFile in(sequence, "rb");
  RecordWindow window;
  if (!in || !OpenWindow(&window, in.f)) return 1;
  const int64_t length = FileLength(in.f);
  int64_t pos = start;
  while (pos < length) {
    Member m;
    if (!ReadMemberAt(&window, pos, &m)) return 1;
    int64_t end = DataEnd(pos, m.entry, length);
    if (end < 0) return 1;
    records->push_back(MemberRecord{m.entry, m.name, pos + static_cast<int64_t>(kEntryHeaderSize)});
    pos = end;
  }
  return 0;
}

int CopyOutBody(const char* archive, const char* output) {
  OpenFile in(archive, "rb");
  if (!in) {
    Say("Error: File unable to open, body unextractable\n");
    return 1;
  }
  OpenFile out(output, "wb");
  FileId made;
  if (!out || !StreamIdentity(out.f, &made)) {
    Say("Error: File %s unable to open\n", External(output));
    return 1;
  }
  unsigned char raw[kArchiveHeaderSize] = {};
  if (fread(raw, 1, sizeof raw, in.f) != sizeof raw) {
    // Validated before; a file cut short since then has no body to copy.
  }
  ArchiveHeader header;
  DecodeArchiveHeader(raw, &header);
  std::string comment;
  for (int32_t i = 0; i < header.comment_length; ++i) {
    int c = getc(in.f);
    if (c == EOF) break;
    comment += static_cast<char>(c);
  }
  if (!comment.empty()) Say("%s", ExternalBytes(comment));  // each byte as "%c" prints it
  if (header.version != kArchiveVersion) {
    Say("Error: Wrong version archive. Cannot access its contents\n");
    return 1;
  }
  CopyBuffer buf = NewCopyBuffer();
  if (!buf) {
    Say("Out of memory while allocating %d\n", static_cast<int>(kCopyBufferSize));
    return 1;
  }
  bool ok = true;
  size_t n;
  ProgressBegin(FileLengthOf(in.f) - TellPos(in.f));
  while (ok && (n = fread(buf.get(), 1, kCopyBufferSize, in.f)) > 0) {
    ok = fwrite(buf.get(), 1, n, out.f) == n;
    ProgressAdvance(static_cast<int64_t>(n));
  }
  ProgressEnd();
  buf.reset();
  CloseQuietly(in);
  if (!CloseChecked(out)) ok = false;
  if (!ok) {
    Say("Error: Cannot write %s\n", External(output));
    Discard(output, made);
    return 1;
  }
  if (header.body_crc_set != 0 && FileChecksum(output) != header.body_crc) {
    Say("Error: CRC check failed the extracted archive\n");
    Discard(output, made);
    return 1;
  }
  return 0;
}

int64_t BodyInPlace(const char* archive, const ArchiveHeader& header) {
  if (header.version != kArchiveVersion || (header.layout & 1) != 0) return -1;
  OpenFile in(archive, "rb");
  FileId id;
  if (!in || !StreamIdentity(in.f, &id) || !id.regular) return -1;
  const int64_t start = static_cast<int64_t>(kArchiveHeaderSize) +
                        (header.comment_length > 0 ? header.comment_length : 0);
  const int64_t length = FileLength(in.f);
  if (start > length) return -1;
  std::string comment(static_cast<size_t>(start) - kArchiveHeaderSize, '\0');
  if (!comment.empty() && (!SeekTo(in.f, kArchiveHeaderSize, SEEK_SET) ||
                           fread(&comment[0], 1, comment.size(), in.f) != comment.size())) {
    return -1;
  }
  if (header.body_crc_set != 0 && (!SeekTo(in.f, start, SEEK_SET) ||
                                   StreamChecksum(in.f) != header.body_crc)) {
    return -1;
  }
  // A member whose file is the archive (by its name, a link or another
  // spelling) is written over the copy, never over the sequence being read.
  std::vector<MemberRecord> records;
  ReadMemberRecords(archive, &records, start);
  for (const MemberRecord& m : records) {
    FileId out;
    const std::string name = MemberOutputName(m.name.c_str());
    if (PathIdentity(name.c_str(), &out) && SameFile(out, id)) return -1;
  }
  if (!comment.empty()) Say("%s", ExternalBytes(comment));  // each byte as "%c" prints it
  return start;
}

int CheckSequenceEnd(const char* path, int64_t start) {
  OpenFile in(path, "rb");
  RecordWindow window;
  if (in && OpenWindow(&window, in.f)) {
    const int64_t length = FileLength(in.f);
    int64_t pos = start;
    Member m;
    while (pos >= 0 && pos < length && ReadMemberAt(&window, pos, &m)) {
      pos = DataEnd(pos, m.entry, length);
    }
    if (pos == length) return 0;
  }
  Say("Error: Archive corrupted (end truncated) \n");
  return 1;
}

int ExtractMembers(const char* sequence, const char* pattern, const MemberAhead* ahead,
                   int64_t start) {
  AheadEnd ahead_end{ahead};
  const std::string temp = NextTempName();
  if (temp.empty()) {
    Say("Error: No temporary file name is free\n");
    return 1;
  }
  OpenFile in(sequence, "rb");
  FileId seq_id;
  RecordWindow window;
  if (!in || !StreamIdentity(in.f, &seq_id) || !OpenWindow(&window, in.f)) {
    Say("Error: Cannot read the extracted library file\n");
    return 1;
  }
  int status = 0;
  const int64_t length = FileLength(in.f);
  int64_t pos = start;
  while (pos >= 0 && pos < length) {
    if (ahead) ahead->look(ahead->context, pos);
    Member m;
    if (!ReadMemberAt(&window, pos, &m) || m.entry.stored_size < 0) {
      Say("Warning: The archive is corrupted\n");
      status = 1;
      break;
    }
    int64_t end = pos + static_cast<int64_t>(kEntryHeaderSize) + m.entry.stored_size;
    if (MatchWildcard(pattern, m.name)) {
      // A member cut short is copied as far as it goes; the copy reports it.
      int extracted = ExtractOne(in.f, m, temp, seq_id, pos, ahead);
      if (extracted == kFatalStatus) return kFatalStatus;
      if (extracted != 0) status = 1;
      if (end > length) end = length;
    } else if (end > length) {
      Say("Warning: The archive is corrupted\n");
      status = 1;
      break;
    }
    // Whatever the member's copy did, the walk goes on right after its data.
    pos = end;
  }
  return status;
}

int CopyOutMember(FILE* stream, const char* output, int64_t count, const EntryHeader& entry) {
  const int64_t start = TellPos(stream);
  OpenFile out(output, "wb");
  FileId made;
  if (!out || !StreamIdentity(out.f, &made)) {
    Say("Error: Cannot open %s for write\n", External(output));
    SkipPast(stream, start, count);
    return 1;
  }
  int errors = 0;
  // The checksum of the bytes written, as a reading of the output would give it.
  uint32_t crc = 0;
  int counter = 0;
  CopyBuffer buf = NewCopyBuffer();
  if (!buf) {
    Say("Error: Out of memory while allocating %d\n", static_cast<int32_t>(count));
    SkipPast(stream, start, count);
    errors = 1;
  } else {
    int64_t remaining = count;
    bool written = true;
    ProgressBegin(count);
    while (written && remaining > kBlock) {
      if (fread(buf.get(), 1, kCopyBufferSize, stream) != kCopyBufferSize) {
        ProgressEnd();
        Say("Error: Cannot read whatever it is, file truncated\n");
        ++errors;
        remaining = 0;  // the copy stops here, without the block read in part
        break;
      }
      written = fwrite(buf.get(), 1, kCopyBufferSize, out.f) == kCopyBufferSize;
      crc = BlockChecksum(crc, buf.get(), kCopyBufferSize, counter);
      remaining -= kBlock;
      ProgressAdvance(kBlock);
    }
    ProgressEnd();
    if (written && remaining > 0) {
      size_t last = static_cast<size_t>(remaining);
      if (fread(buf.get(), 1, last, stream) != last) {
        Say("Error: Cannot read whatever it is, file truncated at end\n");
        ++errors;
      } else {
        written = fwrite(buf.get(), 1, last, out.f) == last;
        crc = BlockChecksum(crc, buf.get(), last, counter);
      }
    }
    buf.reset();
    if (!CloseChecked(out)) written = false;
    if (!written) {
      // A partial member is of no use: it goes, and the stream moves past its data.
      Say("Error: Cannot write %s\n", External(output));
      Discard(output, made);
      SkipPast(stream, start, count);
      return errors + 1;
    }
  }
  CloseQuietly(out);
  if (entry.arc_crc_set != 0 && crc != entry.arc_crc) {
    Say("Error: CRC does not match\n");
    Discard(output, made);
    ++errors;
  }
  return errors;
}

int MatchWildcard(const char* pattern, const char* name) {
  const char* p = pattern;
  const char* n = name;
  while (*p) {
    if (*p == '?') {
      if (!*n) return 0;
      ++p;
      ++n;
    } else if (*p == '*') {
      while (*p == '*') ++p;
      if (!*p) return 1;
      if (*p == '?') continue;
      while (*n && *n != *p) ++n;
      if (!*n) return 0;
      ++p;
      ++n;
    } else {
      if (*n != *p) return 0;
      ++p;
      ++n;
    }
  }
  return 1;
}

int ListMembers(const char* sequence, int test) {
  Say(test ? "\n  File name        method CRC  \n  ---------------- ------ ---- \n"
             : "\n  File name        Size(arc)  method    CRC:arc  CRC:ext \n"
               "  ---------------- ---------- --------- -------- --------\n");
  OpenFile in(sequence, "rb");
  RecordWindow window;
  if (!in || !OpenWindow(&window, in.f)) {
    Say("Error: Cannot read the extracted library file\n");
    return 1;
  }
  const int64_t length = FileLength(in.f);
  int32_t failures = 0;
  int64_t pos = 0;
  while (pos < length) {
    Member m;
    if (!ReadMemberAt(&window, pos, &m)) {
      Say("Error: Archive corrupted (end truncated) \n");
      return 1;
    }
    const EntryHeader& e = m.entry;
    MethodId method = MethodFromField(e.method);
    if (test) {
      bool known = MethodLongName(method) != nullptr;
      if (!known) ++failures;
      Say("  %16s %s%s", External(m.name), known ? "pass   " : "fail   ",
             e.arc_crc_set != 0 ? "???? " : "NONE ");
    } else {
      // The format's 32-bit values, as a 32-bit "%ld" and "%4lx" print them.
      Say("  %16s %-10d %s %4x %4x", External(m.name), static_cast<int>(e.stored_size),
             MethodTag(method), e.arc_crc_set != 0 ? e.arc_crc : 0xFFFFFFFFu,
             e.ext_crc_set != 0 ? e.ext_crc : 0xFFFFFFFFu);
    }
    int64_t end = DataEnd(pos, e, length);
    if (end < 0) {
      Say("Error: Archive corrupted (end truncated) \n");
      return 1;
    }
    Say("\n");
    pos = end;
  }
  return failures != 0 ? 1 : 0;
}

}  // namespace moxta
