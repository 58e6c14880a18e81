// SPDX-License-Identifier: MIT
#include "ops/names.h"

#include "container/fileutil.h"
#include "platform/message.h"
#include "platform/path.h"
#include "platform/tempfiles.h"

namespace moxta {

std::string CompleteLibraryName(const std::string& archive) {
  if (FileExists(archive.c_str())) return archive;
  // The test for an existing file comes first, so a file named "data" is used as it is; with no
  // such file, "data" becomes "data.mox".
  PathParts parts = SplitPath(archive, true);
  if (!parts.ext.empty()) return archive;
  return MergePath(parts.drive, parts.dir, parts.base, ".mox");
}

bool TakeTempNames(TempNames* names) {
  names->t1 = NextTempName();
  names->t2 = NextTempName();
  // Both names are taken before either is checked, so after a failure one of them may still be
  // filled in.
  if (!names->t1.empty() && !names->t2.empty()) return true;
  Say("Error: No temporary file name is free\n");
  return false;
}

void DeleteTemp(const std::string& path) { DeleteTempFile(path); }

void ReleaseTemps(const TempNames& temps) {
  DeleteTemp(temps.t1);
  DeleteTemp(temps.t2);
}

}  // namespace moxta
