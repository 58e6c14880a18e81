// SPDX-License-Identifier: MIT
// The archive reader fed arbitrary bytes, taken both as a member sequence and as
// an archive: header validation, body copy-out (and, for a solid header, the
// body's expansion), both tables, and extraction of every member. It all runs in
// a scratch directory of the target's own; nothing may appear beside it, and
// extraction may make nothing but plain files in it.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "container/format.h"
#include "container/reader.h"
#include "fuzz/fuzz_util.h"
#include "methods/registry.h"

using namespace moxta;

namespace {

// A member or solid body that claims gigabytes (an LZHUF size field) fails its
// writes here; a small limit keeps such inputs, which the fuzzer likes to keep,
// from slowing every run down.
constexpr uint64_t kFileSizeLimit = 128 << 10;

std::string root;  // holds only "work"
std::string work;  // the current directory while an input runs

void WalkSequence(const char* sequence, const char* pattern) {
  ListMembers(sequence, 0);
  ListMembers(sequence, 1);
  ExtractMembers(sequence, pattern);
}

void CheckNothingEscaped() {
  std::vector<std::string> outside = ListDir(root);
  if (outside.size() != 1 || outside[0] != "work") Finding("a file appeared outside the work directory");
  for (const std::string& name : ListDir(work)) {
    struct stat st;
    if (lstat((work + "/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      Finding("extraction made something other than a plain file");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  QuietStdout();
  LimitFileSize(kFileSizeLimit);
  root = MakeScratchDir();
  work = root + "/work";
  if (mkdir(work.c_str(), 0700) != 0) Finding("cannot make the work directory");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // libFuzzer installs its own SIGXFSZ handler after the initialisation.
  signal(SIGXFSZ, SIG_IGN);
  int home = open(".", O_RDONLY | O_DIRECTORY);
  if (home < 0 || chdir(work.c_str()) != 0) Finding("cannot enter the work directory");
  EmptyDir(work);
  WriteWholeFile("in.bin", data, size);

  WalkSequence("in.bin", "*");
  ArchiveHeader header;
  if (ReadArchiveHeader("in.bin", &header) == 0 && CopyOutBody("in.bin", "body.dat") == 0) {
    const char* sequence = "body.dat";
    if (header.layout & 1) {
      RunMethod(MethodFromField(header.method), MethodDirection::kExpand, "body.dat", "inner.dat");
      sequence = "inner.dat";
    }
    WalkSequence(sequence, "*.*");
  }
  CheckNothingEscaped();

  EmptyDir(work);
  if (fchdir(home) != 0) Finding("cannot return to the starting directory");
  close(home);
  return 0;
}
