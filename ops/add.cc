#include "ops/add.h"

#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>

#include <vector>

#include "container/fileutil.h"
#include "container/format.h"
#include "container/reader.h"
#include "container/writer.h"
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
  for (const std::string& file : call.request.files) {
    SayNow("  Adding %s ...", External(file));
    ProgressSubject(file);
    if (RefuseOwnTemp(file, temps)) {
      incomplete = true;
    } else {
      int built = BuildEntry(file.c_str(), &entry);
      entry.method = kStoredMethod;
      if (built != 0) incomplete = true;
      // As in the distributed add: a file refused by BuildEntry that could still
      // be copied would land under the previous file's record.
      if (built == 0 || (built == 1 && !Readable(file))) {
        if (AppendMember(temps.t2.c_str(), file.c_str(), &entry) != 0) incomplete = true;
      }
    }
    Say(" done\n");
  }

  ProgressSubject(library);
  SayNow("  Solidating %s\r", External(library));
  CodecStatus packed = RunMethod(call.request.method, MethodDirection::kCompress, temps.t2.c_str(), temps.t1.c_str());
  if (packed == CodecStatus::kFatal) return kFatalStatus;
  if (packed != CodecStatus::kOk) return FailSolid(temps);
  header.method = call.request.method;
  // The header as read carries the comment's length: the comment is kept.
  if (WriteSolidArchive(library, temps.t1.c_str(), &header) != 0) {
    return FailSolid(temps);
  }
  DeleteTemp(temps.t1);
  DeleteTemp(temps.t2);
  Say("  Solidated  %s using %s \n", External(library), MethodNameForMessage(call.request.method));
  return incomplete ? 1 : 0;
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
  for (const std::string& file : call.request.files) {
    SayNow("  Adding %s ...", External(file));
    ProgressSubject(file);
    bool refused = RefuseOwnTemp(file, call.temps);
    int built = refused ? 1 : BuildEntry(file.c_str(), &entry);
    if (built != 0) incomplete = true;
    if (!refused && built != kTooLarge) {
      const int64_t measured = entry.stored_size;
      // T1 is removed, not forgotten: the next file makes it again, and a codec
      // that ends the process must still find it.
      CodecStatus compressed = RunMethod(call.request.method, MethodDirection::kCompress, file.c_str(), t1);
      if (compressed == CodecStatus::kFatal) return kFatalStatus;
      bool packed_ok = compressed == CodecStatus::kOk;
      if (!packed_ok) {
        DeleteTempFile(t1);
        incomplete = true;
      }
      int64_t packed = FileLengthByName(t1);
      entry.stored_size = static_cast<int32_t>(packed);
      entry.method = call.request.method;
      if (packed > INT32_MAX) {
        Say("Error: %s is too large for the archive\n", External(file));
        incomplete = true;
      } else if (built == 0 || !FileExists(t1)) {
        // A file that BuildEntry refused but the compressor could read would land
        // under the previous file's record; only the missing T1 is still reported.
        if (!cleared && header.body_crc_set != 0 && FileExists(t1)) {
          cleared = ClearBodyChecksum(library, &header) == 0;
        }
        int status = (header.body_crc_set != 0 && !cleared && FileExists(t1))
                         ? 1
                         : AppendMember(library, t1, &entry);
        if (status == 0) appended = true;
        if (status != 0) incomplete = true;
        if (status == 0 && built == 0 && packed_ok && SizeChanged(file, measured)) {
          Say("Warning: %s changed while it was read\n", External(file));
          incomplete = true;
        }
      }
    }
    DeleteTempFile(t1);
    DeleteTempFile(call.temps.t2);
    Say(" done using %s\n", method_name);
  }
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
