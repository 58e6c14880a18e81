#include "front/add.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "container/fileutil.h"
#include "container/format.h"
#include "container/reader.h"
#include "container/writer.h"
#include "front/executor.h"
#include "platform/file.h"

namespace {

constexpr int kTooLarge = 2;  // BuildEntry's status for a file of 2 GiB or more

// `path` with its directory resolved to an absolute one; the last component is
// kept as written, so a file that does not exist yet still compares.
std::string ResolvedName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
  char* real = realpath(dir.c_str(), nullptr);
  if (real == nullptr) return path;
  std::string resolved = std::string(real) + "/" + last;
  free(real);
  return resolved;
}

bool SameFile(const std::string& a, const std::string& b) {
  if (a == b || ResolvedName(a) == ResolvedName(b)) return true;
  struct stat sa, sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// An add that took its own T1 or T2 as a file would read the file it is writing
// (the inner library would grow without end); such an argument is refused as
// unreadable.
bool RefuseOwnTemp(const std::string& file, const TempNames& temps) {
  if (!NamesOwnTemp(file, temps)) return false;
  printf("Error: %s cannot be opened for read\n", file.c_str());
  return true;
}

bool OpenableForUpdate(const std::string& path) {
  OpenFile file(path.c_str(), "r+b");
  return static_cast<bool>(file);
}

// A new executor call in the other layout, on the library name.
int Redo(const AddCall& call, uint16_t flags) {
  return ExecuteCommand(call.method, flags, call.dflag, call.library, *call.files,
                        call.file_count, call.table);
}

}  // namespace

bool NamesOwnTemp(const std::string& path, const TempNames& temps) {
  return SameFile(path, temps.t1) || SameFile(path, temps.t2);
}

namespace {

int FailSolid(const TempNames& temps) {
  DeleteTemp(temps.t1);
  DeleteTemp(temps.t2);
  return 1;
}

}  // namespace

int SolidAdd(const AddCall& call) {
  const char* library = call.library.c_str();
  const TempNames& temps = call.temps;
  ArchiveHeader header = {};
  if (FileExists(library)) {
    printf("Updating %s (solid) : \n", library);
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
  } else {
    printf("Creating %s (solid) : \n", library);
  }

  EntryHeader entry = {};
  bool write_failed = false;
  for (const std::string& file : *call.files) {
    printf("  Adding %s ...", file.c_str());
    fflush(stdout);
    if (!RefuseOwnTemp(file, temps)) {
      int built = BuildEntry(file.c_str(), &entry);
      entry.method = kStoredMethod;
      // As in the distributed add: a file refused by BuildEntry that could still
      // be copied would land under the previous file's record.
      if (built == 0 || (built == 1 && !OpenableForUpdate(file))) {
        if (AppendMember(temps.t2.c_str(), file.c_str(), &entry) == kAppendWriteFailed) {
          write_failed = true;
        }
      }
    }
    fputs(" done\n", stdout);
  }

  printf("  Solidating %s\r", library);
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
  printf("  Solidated  %s using %s \n", library, MethodNameForMessage(call.method));
  // A file that could not be written into the inner library is missing from the
  // archive: the add has not done what was asked.
  return write_failed ? 1 : 0;
}

int DistributedAdd(const AddCall& call) {
  const char* library = call.library.c_str();
  const char* t1 = call.temps.t1.c_str();
  ArchiveHeader header = {};
  if (FileExists(library)) {
    printf("Updating %s (distributed) : \n", library);
    if (ReadArchiveHeader(library, &header) != 0) return 1;
    if ((header.layout & 1) != 0) {
      fputs("Warning: Cannot add distributedly to a solid archive, adding solidly\n", stdout);
      return Redo(call, static_cast<uint16_t>(call.flags | kSolid));
    }
  } else {
    printf("Creating %s (distributed) : \n", library);
    if (WriteDistributedHeader(library) != 0) return 1;
  }

  const char* method_name = MethodNameForMessage(call.method);
  EntryHeader entry = {};
  bool appended = false;
  bool write_failed = false;  // a file lost to a full disk fails the command
  for (const std::string& file : *call.files) {
    printf("  Adding %s ...", file.c_str());
    fflush(stdout);
    bool refused = RefuseOwnTemp(file, call.temps);
    int built = refused ? 1 : BuildEntry(file.c_str(), &entry);
    if (!refused && built != kTooLarge) {
      // T1 is removed, not forgotten: the next file makes it again, and a codec
      // that ends the process must still find it.
      if (RunMethod(call.method, kCompress, file.c_str(), t1) != 0) {
        remove(t1);
        // A codec that fails on a file it could read could not write T1: the
        // file is lost to a full disk. (Method -1 has no codec and fails quietly.)
        if (built == 0 && call.method >= 0) write_failed = true;
      }
      int64_t packed = FileLengthByName(t1);
      entry.stored_size = static_cast<int32_t>(packed);
      entry.method = call.method;
      if (packed > INT32_MAX) {
        printf("Error: %s is too large for the archive\n", file.c_str());
      } else if (built == 0 || !FileExists(t1)) {
        // A file that BuildEntry refused but the compressor could read would land
        // under the previous file's record; only the missing T1 is still reported.
        int status = AppendMember(library, t1, &entry);
        if (status == 0) appended = true;
        if (status == kAppendWriteFailed) write_failed = true;
      }
    }
    remove(t1);
    remove(call.temps.t2.c_str());
    printf(" done using %s\n", method_name);
  }
  // The appended members are part of the body that a set body checksum covers.
  if (appended && header.body_crc_set != 0 && RefreshBodyChecksum(library, &header) != 0) {
    return 1;
  }
  return write_failed ? 1 : 0;
}
