#include "front/add.h"

#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>

#include "container/fileutil.h"
#include "container/format.h"
#include "container/reader.h"
#include "container/writer.h"
#include "front/executor.h"
#include "platform/file.h"
#include "platform/lock.h"
#include "platform/tempfiles.h"
#include "platform/terminal.h"
#include "platform/progress.h"

namespace {

constexpr int kTooLarge = 2;  // BuildEntry's status for a file of 2 GiB or more

// An add that took its own T1 or T2 as a file would read the file it is writing
// (the inner library would grow without end); such an argument is refused as
// unreadable.
bool RefuseOwnTemp(const std::string& file, const TempNames& temps) {
  if (!NamesOwnTemp(file, temps)) return false;
  printf("Error: %s cannot be opened for read\n", Shown(file).c_str());
  return true;
}

bool Readable(const std::string& path) {
  OpenFile file(path.c_str(), "rb");
  return static_cast<bool>(file);
}

// A new executor call in the other layout, on the library name.
int Redo(const AddCall& call, uint16_t flags) {
  return ExecuteCommand(call.method, flags, call.dflag, call.library, *call.files,
                        call.file_count, call.table);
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
  // Every name the run has taken counts, the nested call's and the
  // extraction's too, however the path spells it.
  return NamesTempFile(path);
}

int SolidAdd(const AddCall& call) {
  const char* library = call.library.c_str();
  const TempNames& temps = call.temps;
  ArchiveHeader header = {};
  ProgressSubject(call.library);
  if (FileExists(library)) {
    printf("Updating %s (solid) : \n", Shown(library).c_str());
    if (ReadArchiveHeader(library, &header) != 0) return 1;
    if ((header.layout & 1) == 0) {
      fputs("Warning : Cannot add files solidly to distributed archives, going distributed\n",
            stdout);
      return Redo(call, static_cast<uint16_t>(call.flags & ~kSolid));
    }
    MethodId old_method = MethodFromField(header.method);
    printf("  Previously compressed with %s\n", MethodNameForMessage(old_method));
    if (CopyOutBody(library, temps.t1.c_str()) != 0) return FailSolid(temps);
    if (RunMethod(old_method, kExpand, temps.t1.c_str(), temps.t2.c_str()) != 0) {
      return FailSolid(temps);
    }
    // New members go behind the old ones only when the old ones end cleanly.
    if (CheckSequenceEnd(temps.t2.c_str(), 0) != 0) return FailSolid(temps);
  } else {
    printf("Creating %s (solid) : \n", Shown(library).c_str());
  }

  EntryHeader entry = {};
  bool incomplete = false;  // a file argument did not go into the archive whole
  for (const std::string& file : *call.files) {
    printf("  Adding %s ...", Shown(file).c_str());
    fflush(stdout);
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
    fputs(" done\n", stdout);
  }

  ProgressSubject(library);
  printf("  Solidating %s\r", Shown(library).c_str());
  fflush(stdout);
  if (RunMethod(call.method, kCompress, temps.t2.c_str(), temps.t1.c_str()) != 0) {
    return FailSolid(temps);
  }
  header.method = call.method;
  // The header as read carries the comment's length: the comment is kept.
  if (WriteSolidArchive(library, temps.t1.c_str(), &header) != 0) {
    return FailSolid(temps);
  }
  DeleteTemp(temps.t1);
  DeleteTemp(temps.t2);
  printf("  Solidated  %s using %s \n", Shown(library).c_str(), MethodNameForMessage(call.method));
  return incomplete ? 1 : 0;
}

int DistributedAdd(const AddCall& call) {
  const char* library = call.library.c_str();
  const char* t1 = call.temps.t1.c_str();
  ArchiveHeader header = {};
  if (FileExists(library)) {
    printf("Updating %s (distributed) : \n", Shown(library).c_str());
    if (ReadArchiveHeader(library, &header) != 0) return 1;
    if ((header.layout & 1) != 0) {
      fputs("Warning: Cannot add distributedly to a solid archive, adding solidly\n", stdout);
      return Redo(call, static_cast<uint16_t>(call.flags | kSolid));
    }
    // Members appended behind a damaged or cut-short one could never be reached.
    if (CheckSequenceEnd(library, BodyStart(header)) != 0) return 1;
  } else {
    printf("Creating %s (distributed) : \n", Shown(library).c_str());
    if (WriteDistributedHeader(library) != 0) return 1;
    if (call.lock) LockMadeArchive(call.library, call.lock);
  }

  const char* method_name = MethodNameForMessage(call.method);
  EntryHeader entry = {};
  bool appended = false;
  bool cleared = false;     // body_crc_set is off on the disk until the add ends
  bool incomplete = false;  // a file argument did not go into the archive whole
  for (const std::string& file : *call.files) {
    printf("  Adding %s ...", Shown(file).c_str());
    fflush(stdout);
    ProgressSubject(file);
    bool refused = RefuseOwnTemp(file, call.temps);
    int built = refused ? 1 : BuildEntry(file.c_str(), &entry);
    if (built != 0) incomplete = true;
    if (!refused && built != kTooLarge) {
      const int64_t measured = entry.stored_size;
      // T1 is removed, not forgotten: the next file makes it again, and a codec
      // that ends the process must still find it.
      bool packed_ok = RunMethod(call.method, kCompress, file.c_str(), t1) == 0;
      if (!packed_ok) {
        DeleteTempFile(t1);
        incomplete = true;
      }
      int64_t packed = FileLengthByName(t1);
      entry.stored_size = static_cast<int32_t>(packed);
      entry.method = call.method;
      if (packed > INT32_MAX) {
        printf("Error: %s is too large for the archive\n", Shown(file).c_str());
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
          printf("Warning: %s changed while it was read\n", Shown(file).c_str());
          incomplete = true;
        }
      }
    }
    DeleteTempFile(t1);
    DeleteTempFile(call.temps.t2);
    printf(" done using %s\n", method_name);
  }
  // The appended members are part of the body that a set body checksum covers;
  // the checksum is stored, and its flag set again, once the last one is in.
  if ((appended || cleared) && header.body_crc_set != 0 &&
      RefreshBodyChecksum(library, &header) != 0) {
    return 1;
  }
  return incomplete ? 1 : 0;
}
