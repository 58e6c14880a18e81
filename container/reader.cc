#include "container/reader.h"

#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <memory>
#include <new>
#include <string>

#include "container/checksum.h"
#include "container/fileutil.h"
#include "methods/registry.h"
#include "platform/file.h"
#include "platform/tempfiles.h"
#include "platform/terminal.h"
#include "platform/progress.h"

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

// Reads the record at the stream's position. False when the sequence ends inside it.
bool ReadMember(FILE* stream, Member* m) {
  unsigned char raw[kEntryHeaderSize];
  if (fread(raw, 1, sizeof raw, stream) != sizeof raw) return false;
  DecodeEntryHeader(raw, &m->entry);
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

// The file a member is written to: its name without drive or directory parts.
std::string OutputName(const char* name) {
  const char* base = name;
  for (const char* p = name; *p; ++p) {
    if (*p == '/' || *p == '\\' || *p == ':') base = p + 1;
  }
  return base;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True when extracting to `out` would write over the sequence being read or a
// name the run took for its temporary files (made yet or not). Other names that
// can't be written (a directory, ".", "") are left to the step that opens them.
bool Forbidden(const std::string& out, const struct stat& sequence) {
  if (NamesTempFile(out)) return true;
  struct stat st;
  return stat(out.c_str(), &st) == 0 && SameFile(st, sequence);
}

// Removes a file the step wrote: a temporary one through the run's own record,
// any other only while it is still the file `made` describes.
void Discard(const char* path, const struct stat& made) {
  if (IsTempName(path)) {
    DeleteTempFile(path);
  } else {
    RemoveIfSame(path, made);
  }
}

// Extracts one member; true when it was written whole and intact.
bool ExtractOne(FILE* stream, const Member& m, const std::string& temp,
                const struct stat& sequence) {
  printf("  Extracting %s ...", Shown(m.name).c_str());
  fflush(stdout);
  ProgressSubject(m.name);
  std::string out = OutputName(m.name);
  bool intact = false;
  if (Forbidden(out, sequence)) {
    printf("Error: Cannot open %s for write\n", Shown(out).c_str());
  } else if (m.entry.method == kStoredMethod) {
    intact = CopyOutMember(stream, out.c_str(), m.entry.stored_size, m.entry) == 0;
  } else {
    if (CopyOutMember(stream, temp.c_str(), m.entry.stored_size, m.entry) == 0) {
      intact = RunMethod(MethodFromField(m.entry.method), kExpand, temp.c_str(), out.c_str()) == 0;
    }
    DeleteTempFile(temp);
  }
  fputs("done\n", stdout);
  return intact;
}

}  // namespace

int CopyOutBody(const char* archive, const char* output) {
  OpenFile in(archive, "rb");
  if (!in) {
    fputs("Error: File unable to open, body unextractable\n", stdout);
    return 1;
  }
  OpenFile out(output, "wb");
  struct stat made;
  if (!out || fstat(fileno(out.f), &made) != 0) {
    printf("Error: File %s unable to open\n", Shown(output).c_str());
    return 1;
  }
  unsigned char raw[kArchiveHeaderSize] = {};
  if (fread(raw, 1, sizeof raw, in.f) != sizeof raw) {
    // Validated before; a file cut short since then has no body to copy.
  }
  ArchiveHeader header;
  DecodeArchiveHeader(raw, &header);
  ShownBytes shown;
  for (int32_t i = 0; i < header.comment_length; ++i) {
    int c = getc(in.f);
    if (c == EOF) break;
    PutShown(&shown, c);  // each comment byte as "%c" prints it
  }
  EndShown(&shown);
  if (header.version != kArchiveVersion) {
    fputs("Error: Wrong version archive. Cannot access its contents\n", stdout);
    return 1;
  }
  CopyBuffer buf = NewCopyBuffer();
  if (!buf) {
    printf("Out of memory while allocating %d\n", static_cast<int>(kCopyBufferSize));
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
    printf("Error: Cannot write %s\n", Shown(output).c_str());
    Discard(output, made);
    return 1;
  }
  if (header.body_crc_set != 0 && FileChecksum(output) != header.body_crc) {
    fputs("Error: CRC check failed the extracted archive\n", stdout);
    Discard(output, made);
    return 1;
  }
  return 0;
}

int CheckSequenceEnd(const char* path, int64_t start) {
  OpenFile in(path, "rb");
  if (in) {
    const int64_t length = FileLength(in.f);
    int64_t pos = start;
    Member m;
    while (pos >= 0 && pos < length && SeekTo(in.f, pos, SEEK_SET) && ReadMember(in.f, &m)) {
      pos = DataEnd(pos, m.entry, length);
    }
    if (pos == length) return 0;
  }
  fputs("Error: Archive corrupted (end truncated) \n", stdout);
  return 1;
}

int ExtractMembers(const char* sequence, const char* pattern) {
  const std::string temp = NextTempName();
  if (temp.empty()) {
    fputs("Error: No temporary file name is free\n", stdout);
    return 1;
  }
  OpenFile in(sequence, "rb");
  struct stat seq_st;
  if (!in || fstat(fileno(in.f), &seq_st) != 0) {
    fputs("Error: Cannot read the extracted library file\n", stdout);
    return 1;
  }
  int status = 0;
  const int64_t length = FileLength(in.f);
  int64_t pos = TellPos(in.f);
  while (pos >= 0 && pos < length) {
    Member m;
    if (!ReadMember(in.f, &m) || m.entry.stored_size < 0) {
      fputs("Warning: The archive is corrupted\n", stdout);
      status = 1;
      break;
    }
    int64_t end = pos + static_cast<int64_t>(kEntryHeaderSize) + m.entry.stored_size;
    if (MatchWildcard(pattern, m.name)) {
      // A member cut short is copied as far as it goes; the copy reports it.
      if (!ExtractOne(in.f, m, temp, seq_st)) status = 1;
      if (end > length) end = length;
    } else if (end > length) {
      fputs("Warning: The archive is corrupted\n", stdout);
      status = 1;
      break;
    }
    // Whatever the member's copy did, the walk goes on right after its data.
    if (!SeekTo(in.f, end, SEEK_SET)) {
      fputs("Warning: The archive is corrupted\n", stdout);
      status = 1;
      break;
    }
    pos = end;
  }
  return status;
}

int CopyOutMember(FILE* stream, const char* output, int64_t count, const EntryHeader& entry) {
  const int64_t start = TellPos(stream);
  OpenFile out(output, "wb");
  struct stat made;
  if (!out || fstat(fileno(out.f), &made) != 0) {
    printf("Error: Cannot open %s for write\n", Shown(output).c_str());
    SkipPast(stream, start, count);
    return 1;
  }
  int errors = 0;
  CopyBuffer buf = NewCopyBuffer();
  if (!buf) {
    printf("Error: Out of memory while allocating %d\n", static_cast<int32_t>(count));
    SkipPast(stream, start, count);
    errors = 1;
  } else {
    int64_t remaining = count;
    bool written = true;
    ProgressBegin(count);
    while (written && remaining > kBlock) {
      if (fread(buf.get(), 1, kCopyBufferSize, stream) != kCopyBufferSize) {
        ProgressEnd();
        fputs("Error: Cannot read whatever it is, file truncated\n", stdout);
        ++errors;
        remaining = 0;  // the copy stops here, without the block read in part
        break;
      }
      written = fwrite(buf.get(), 1, kCopyBufferSize, out.f) == kCopyBufferSize;
      remaining -= kBlock;
      ProgressAdvance(kBlock);
    }
    ProgressEnd();
    if (written && remaining > 0) {
      size_t last = static_cast<size_t>(remaining);
      if (fread(buf.get(), 1, last, stream) != last) {
        fputs("Error: Cannot read whatever it is, file truncated at end\n", stdout);
        ++errors;
      } else {
        written = fwrite(buf.get(), 1, last, out.f) == last;
      }
    }
    buf.reset();
    if (!CloseChecked(out)) written = false;
    if (!written) {
      // A partial member is of no use: it goes, and the stream moves past its data.
      printf("Error: Cannot write %s\n", Shown(output).c_str());
      Discard(output, made);
      SkipPast(stream, start, count);
      return errors + 1;
    }
  }
  CloseQuietly(out);
  if (entry.arc_crc_set != 0 && FileChecksum(output) != entry.arc_crc) {
    fputs("Error: CRC does not match\n", stdout);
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
  fputs(test ? "\n  File name        method CRC  \n  ---------------- ------ ---- \n"
             : "\n  File name        Size(arc)  method    CRC:arc  CRC:ext \n"
               "  ---------------- ---------- --------- -------- --------\n",
        stdout);
  OpenFile in(sequence, "rb");
  if (!in) {
    fputs("Error: Cannot read the extracted library file\n", stdout);
    return 1;
  }
  const int64_t length = FileLength(in.f);
  int32_t failures = 0;
  int64_t pos = TellPos(in.f);
  while (pos >= 0 && pos < length) {
    Member m;
    if (!ReadMember(in.f, &m)) {
      fputs("Error: Archive corrupted (end truncated) \n", stdout);
      return 1;
    }
    const EntryHeader& e = m.entry;
    MethodId method = MethodFromField(e.method);
    if (test) {
      bool known = MethodLongName(method) != nullptr;
      if (!known) ++failures;
      printf("  %16s %s%s", Shown(m.name).c_str(), known ? "pass   " : "fail   ",
             e.arc_crc_set != 0 ? "???? " : "NONE ");
    } else {
      // The format's 32-bit values, as a 32-bit "%ld" and "%4lx" print them.
      printf("  %16s %-10d %s %4x %4x", Shown(m.name).c_str(), static_cast<int>(e.stored_size),
             MethodTag(method), e.arc_crc_set != 0 ? e.arc_crc : 0xFFFFFFFFu,
             e.ext_crc_set != 0 ? e.ext_crc : 0xFFFFFFFFu);
    }
    int64_t end = DataEnd(pos, e, length);
    if (end < 0 || !SeekTo(in.f, end, SEEK_SET)) {
      fputs("Error: Archive corrupted (end truncated) \n", stdout);
      return 1;
    }
    fputs("\n", stdout);
    pos = end;
  }
  return failures != 0 ? 1 : 0;
}
