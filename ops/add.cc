// SPDX-License-Identifier: MIT
#include "ops/add.h"

#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>

#include <memory>
#include <new>
#include <vector>

#include "container/appender.h"
#include "container/fileutil.h"
#include "container/format.h"
#include "container/reader.h"
#include "container/writer.h"
#include "ops/ahead.h"
#include "ops/passes.h"
#include "platform/file.h"
#include "platform/livefiles.h"
#include "platform/lock.h"
#include "platform/session.h"
#include "platform/tempfiles.h"
#include "platform/progress.h"
#include "platform/message.h"

namespace moxta {

namespace {

constexpr int kTooLarge = 2;  // BuildEntry's status for a file of 2 GiB or more
// A pass's status when the archive has the other layout: its warning line is
// said, and the next pass takes the files in that layout.
constexpr int kOtherLayout = 2;

// One pass of an add: the request in one layout, with its two temporary names.
struct AddPass {
  const AddRequest& request;
  const std::string& library;
  const TempNames& temps;
  ArchiveLock* lock;
};

// An add that took its own T1 or T2 as a file would read the file it is writing
// (the inner library would grow without end); such an argument is refused as
// unreadable.
// `id` is what the file's name stands for now, or nullptr for nothing.
bool RefuseOwnTemp(const std::string& file, const FileId* id) {
  if (!NamesTempFile(file, id)) return false;
  Say("Error: %s cannot be opened for read\n", External(file));
  return true;
}

bool RefuseOwnTemp(const std::string& file, const TempNames& temps) {
  if (!NamesOwnTemp(file, temps)) return false;
  Say("Error: %s cannot be opened for read\n", External(file));
  return true;
}

bool Readable(const std::string& path) {
  OpenFile file(path.c_str(), "rb");
  return static_cast<bool>(file);
}

int FailSolid(const TempNames& temps) {
  DeleteTemp(temps.t1);
  DeleteTemp(temps.t2);
  return 1;
}

// Where the member sequence of a distributed archive begins.
int64_t BodyStart(const ArchiveHeader& header) {
  return static_cast<int64_t>(kArchiveHeaderSize) +
         (header.comment_length > 0 ? header.comment_length : 0);
}

// True when the file no longer has the length BuildEntry measured.
bool SizeChanged(const std::string& path, int64_t measured) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && static_cast<int64_t>(st.st_size) != measured;
}

}  // namespace

bool NamesOwnTemp(const std::string& path, const TempNames&) {
  // Every name the session has taken counts, a later pass's and the
  // extraction's too, however the path spells it.
  return NamesTempFile(path);
}

namespace {

// The compression of T2 written straight into the new archive (T1 is never
// made); a write failure is the archive's, and is said as the archive's.
struct BodyPass {
  const CodecEntry* codec;
  const char* src;
  const char* dst;
};

int CompressBody(void* context, FILE* out) {
  const BodyPass& b = *static_cast<const BodyPass*>(context);
  std::unique_ptr<char[]> in_buffer;  // outlives the stream
  OpenFile in(b.src, "rb");
  ProgressBegin(in && ProgressShown() ? FileLengthOf(in.f) : 0);
  if (!in) {
    ProgressEnd();
    if (b.codec->says_open_failure) Say("Error: file %s cannot be opened for read\n", External(b.src));
    return 1;
  }
  if (b.codec->io_buffer != 0) {
    in_buffer.reset(new (std::nothrow) char[b.codec->io_buffer]);
    if (in_buffer) setvbuf(in.f, in_buffer.get(), _IOFBF, b.codec->io_buffer);
  }
  bool written = false;
  CodecStatus pass = RunPass(*b.codec, MethodDirection::kCompress, in.f, out, &written);
  CloseQuietly(in);
  if (pass == CodecStatus::kWriteFailed || (pass == CodecStatus::kOk && !written)) {
    // The archive could not be written, whatever the codec would call it.
    ProgressEnd();
    Say("Error: Cannot write %s\n", External(b.dst));
    return 1;
  }
  CodecStatus end = EndPass(*b.codec, pass, written, b.src, b.dst);
  ProgressEnd();
  if (end == CodecStatus::kFatal) return kFatalStatus;
  return end == CodecStatus::kOk ? 0 : 1;
}

// Compresses T2 with `method` into the new solid archive `library`. Returns
// 0, 1 (said), or kFatalStatus.
int WriteCompressedArchive(const char* library, MethodId method, const TempNames& temps,
                           ArchiveHeader* header) {
  const CodecEntry* codec = FindCodec(method);
  if (codec != nullptr && codec->compress != nullptr) {
    BodyPass pass{codec, temps.t2.c_str(), library};
    int written = WriteSolidArchiveBy(library, header, BodyWriter{CompressBody, &pass,
                                                                  codec->io_buffer});
    if (written != kNoNewFile) return written;
  }
  // Through T1, which says why the archive can't be written.
  CodecStatus packed =
      RunMethod(method, MethodDirection::kCompress, temps.t2.c_str(), temps.t1.c_str());
  if (packed == CodecStatus::kFatal) return kFatalStatus;
  if (packed != CodecStatus::kOk) return 1;
  return WriteSolidArchive(library, temps.t1.c_str(), header) != 0 ? 1 : 0;
}

int SolidAdd(const AddPass& call) {
  const char* library = call.library.c_str();
  const TempNames& temps = call.temps;
  ArchiveHeader header = {};
  ProgressSubject(call.library);
  if (FileExists(library)) {
    Say("Updating %s (solid) : \n", External(library));
    if (ReadArchiveHeader(library, &header) != 0) return 1;
    if ((header.layout & 1) == 0) {
      Say("Warning : Cannot add files solidly to distributed archives, going distributed\n");
      return kOtherLayout;
    }
    MethodId old_method = MethodFromField(header.method);
    Say("  Previously compressed with %s\n", MethodNameForMessage(old_method));
    if (CopyOutBody(library, temps.t1.c_str()) != 0) return FailSolid(temps);
    CodecStatus expanded = RunMethod(old_method, MethodDirection::kExpand, temps.t1.c_str(), temps.t2.c_str());
    if (expanded == CodecStatus::kFatal) return kFatalStatus;
    if (expanded != CodecStatus::kOk) return FailSolid(temps);
    // New members go behind the old ones only when the old ones end cleanly.
    if (CheckSequenceEnd(temps.t2.c_str(), 0) != 0) return FailSolid(temps);
  } else {
    Say("Creating %s (solid) : \n", External(library));
  }

  EntryHeader entry = {};
  bool incomplete = false;  // a file argument did not go into the archive whole
  // Each file is read once, its record and data appended to T2 together.
  MemberSink inner(temps.t2);
  for (const std::string& file : call.request.files) {
    SayNow("  Adding %s ...", External(file));
    ProgressSubject(file);
    if (RefuseOwnTemp(file, temps)) {
      incomplete = true;
    } else {
      FileMember added = AddFileMember(&inner, file.c_str(), &entry);
      if (added.built != 0 || added.appended != 0) incomplete = true;
      // As in the distributed add: a file refused by BuildEntry that could still
      // be copied would land under the previous file's record.
      if (added.built == 1 && !Readable(file)) {
        CloseMemberSink(&inner);
        entry.method = kStoredMethod;
        if (AppendMember(temps.t2.c_str(), file.c_str(), &entry) != 0) incomplete = true;
      }
    }
    Say(" done\n");
  }
  CloseMemberSink(&inner);

  ProgressSubject(library);
  SayNow("  Solidating %s\r", External(library));
  header.method = call.request.method;
  // The header as read carries the comment's length: the comment is kept.
  int written = WriteCompressedArchive(library, call.request.method, temps, &header);
  if (written == kFatalStatus) return kFatalStatus;
  if (written != 0) return FailSolid(temps);
  DeleteTemp(temps.t1);
  DeleteTemp(temps.t2);
  Say("  Solidated  %s using %s \n", External(library), MethodNameForMessage(call.request.method));
  return incomplete ? 1 : 0;
}

// Whether the body may be appended to: before the first append to an archive
// whose body checksum is set, the flag is cleared on the disk (false when that
// fails), so that an add cut short leaves every earlier member readable.
bool ClearedForAppend(MemberSink* body, ArchiveHeader* header, bool* cleared) {
  if (header->body_crc_set == 0 || *cleared) return true;
  CloseMemberSink(body);
  *cleared = ClearBodyChecksum(body->target.c_str(), header) == 0;
  return *cleared;
}

// A file that a worker read and compressed into memory, appended as
// BuildEntry, the compression and the append would have added it, with their
// lines. Returns 0, 1 (said) or kFatalStatus.
int AddFromMemory(AheadSlot* done, const std::string& file, const char* t1, MethodId method,
                  ArchiveHeader* header, MemberSink* body, bool* cleared, EntryHeader* entry) {
  DescribeEntry(file.c_str(), done->stamp.length, entry);
  entry->ext_crc = done->checksum;
  entry->ext_crc_set = 1;
  CodecStatus compressed = FinishJob(done->job.get(), file.c_str(), t1);
  if (compressed == CodecStatus::kFatal) return kFatalStatus;
  if (compressed != CodecStatus::kOk) return 1;
  entry->method = method;
  if (!ClearedForAppend(body, header, cleared)) return 1;
  const std::string& packed = done->packed.bytes;
  return AppendBytes(body, reinterpret_cast<const unsigned char*>(packed.data()), packed.size(),
                     entry) == 0 ? 0 : 1;
}

int DistributedAdd(const AddPass& call) {
  const char* library = call.library.c_str();
  const char* t1 = call.temps.t1.c_str();
  ArchiveHeader header = {};
  if (FileExists(library)) {
    Say("Updating %s (distributed) : \n", External(library));
    if (ReadArchiveHeader(library, &header) != 0) return 1;
    if ((header.layout & 1) != 0) {
      Say("Warning: Cannot add distributedly to a solid archive, adding solidly\n");
      return kOtherLayout;
    }
    // Members appended behind a damaged or cut-short one could never be reached.
    if (CheckSequenceEnd(library, BodyStart(header)) != 0) return 1;
  } else {
    Say("Creating %s (distributed) : \n", External(library));
    if (WriteDistributedHeader(library) != 0) return 1;
    if (call.lock) LockMadeArchive(call.library, call.lock);
  }

  const char* method_name = MethodNameForMessage(call.request.method);
  EntryHeader entry = {};
  bool appended = false;
  bool cleared = false;     // body_crc_set is off on the disk until the add ends
  bool incomplete = false;  // a file argument did not go into the archive whole
  const std::vector<std::string>& files = call.request.files;
  CompressAhead ahead;
  SetUpAhead(&ahead, call.request.method, &files);
  MemberSink body(call.library);
  for (size_t turn = 0; turn < files.size(); ++turn) {
    const std::string& file = files[turn];
    RunAhead(&ahead, turn);
    SayNow("  Adding %s ...", External(file));
    ProgressSubject(file);
    // One look at the name serves the refusal and the test that the file is
    // still the one compressed ahead.
    FileId named;
    const FileId* now = PathIdentity(file.c_str(), &named) ? &named : nullptr;
    bool refused = RefuseOwnTemp(file, now);
    AheadSlot* in_memory = refused ? nullptr : TakeAheadInMemory(&ahead, turn, now);
    if (in_memory) {
      // Read, measured and compressed by the worker, the file unchanged since.
      int status = AddFromMemory(in_memory, file, t1, call.request.method, &header, &body,
                                 &cleared, &entry);
      FreeAhead(in_memory);
      if (status == kFatalStatus) return kFatalStatus;
      if (status == 0) appended = true;
      if (status != 0) incomplete = true;
      Say(" done using %s\n", method_name);
      continue;
    }
    int built = refused ? 1 : BuildEntry(file.c_str(), &entry);
    if (built != 0) incomplete = true;
    AheadSlot* done_ahead = nullptr;
    if (!refused && built != kTooLarge) {
      const int64_t measured = entry.stored_size;
      // The compressed file: T1, or the file a worker compressed it into; the
      // lines name T1 either way.
      const char* packed_name = t1;
      CodecStatus compressed;
      // A file BuildEntry could not read goes the way it always went.
      done_ahead = built == 0 ? TakeAhead(&ahead, turn) : nullptr;
      if (!done_ahead) DropAhead(&ahead, turn);
      if (done_ahead) {
        compressed = FinishJob(done_ahead->job.get(), file.c_str(), t1);
        packed_name = done_ahead->temp.c_str();
      } else {
        // T1 is removed, not forgotten: the next file makes it again, and a codec
        // that ends the process must still find it.
        compressed = RunMethod(call.request.method, MethodDirection::kCompress, file.c_str(), t1);
      }
      if (compressed == CodecStatus::kFatal) return kFatalStatus;
      bool packed_ok = compressed == CodecStatus::kOk;
      if (!packed_ok) {
        DeleteTempFile(packed_name);
        packed_name = t1;
        incomplete = true;
      }
      // One opening of the compressed file serves its length and its copy.
      OpenFile packed_file(packed_name, "rb");
      const bool made = static_cast<bool>(packed_file);
      int64_t packed = made ? FileLength(packed_file.f) : FileLengthByName(packed_name);
      entry.stored_size = static_cast<int32_t>(packed);
      entry.method = call.request.method;
      if (packed > INT32_MAX) {
        Say("Error: %s is too large for the archive\n", External(file));
        incomplete = true;
      } else if (built == 0 || !made) {
        // A file that BuildEntry refused but the compressor could read would land
        // under the previous file's record; only the missing T1 is still reported.
        int status = 1;
        if (!made || ClearedForAppend(&body, &header, &cleared)) {
          if (made) {
            status = AppendToSink(&body, packed_file.f, t1, &entry);  // lines name T1
          } else {
            CloseMemberSink(&body);
            status = AppendMember(library, packed_name, &entry);
          }
        }
        if (status == 0) appended = true;
        if (status != 0) incomplete = true;
        if (status == 0 && built == 0 && packed_ok && SizeChanged(file, measured)) {
          Say("Warning: %s changed while it was read\n", External(file));
          incomplete = true;
        }
      }
    } else {
      DropAhead(&ahead, turn);
    }
    if (done_ahead) FreeAhead(done_ahead);
    DeleteTempFile(t1);
    DeleteTempFile(call.temps.t2);
    Say(" done using %s\n", method_name);
  }
  CloseMemberSink(&body);
  // The appended members are part of the body that a set body checksum covers;
  // the checksum is stored, and its flag set again, once the last one is in.
  if ((appended || cleared) && header.body_crc_set != 0 &&
      RefreshBodyChecksum(library, &header) != 0) {
    return 1;
  }
  return incomplete ? 1 : 0;
}

}  // namespace

int AddFiles(Session& session, const AddRequest& request, const TempNames& temps,
             const AddOffer* offer) {
  SessionScope bound(session);
  const std::string pattern = request.files.empty() ? std::string("*.*") : request.files[0];
  // The whole update holds the archive's lock; a second update waits.
  ArchiveLock lock;
  bool solid = request.solid;
  std::vector<TempNames> later;  // the names of the passes after the first
  int status = 0;
  for (bool first = true;; first = false) {
    // A later pass takes two temporary names of its own and is offered to the
    // gateway again, on the library name, as a command of its own would be.
    TempNames names = temps;
    if (!first) {
      if (!TakeTempNames(&names)) {
        status = 1;
        break;
      }
      later.push_back(names);
    }
    if (offer) {
      int offered = offer->offer(offer->context, first ? request.archive : request.library,
                                 pattern);
      if (offered >= 0) {
        status = offered;
        break;
      }
    }
    if (first) LockArchive(request.library, true, true, &lock);
    status = solid ? SolidAdd(AddPass{request, request.library, names, &lock})
                   : DistributedAdd(AddPass{request, request.library, names, &lock});
    if (status == kFatalStatus) return status;
    if (status != kOtherLayout) break;
    solid = !solid;
  }
  // Each later pass lets its names go when it ends, the last one first.
  for (auto names = later.rbegin(); names != later.rend(); ++names) {
    ReleaseTemps(*names);
    FlushMessages();
  }
  return status;
}

}  // namespace moxta
