// SPDX-License-Identifier: MIT
// The comment operation (command Z): the archive rewritten with a new comment.
#pragma once

#include <string>
#include <vector>

#include "ops/names.h"

namespace moxta {

struct Session;

// Stores the bytes of the first file of `files` as the comment of `library`,
// holding an exclusive lock on it: says "Library %s : \n", copies the body out
// to T1 and rewrites the archive (safely, see RewriteComment in container/writer.h), then
// says "  Appended %s\n" with the comment file's name whether or not that
// worked. Returns 0, or 1 after "Error: Comment file not specified\n" (no file),
// a header that is not valid, a body that could not be copied, or a comment that
// was not stored (a name that spells one of the session's temporary names is a
// comment file that does not exist).
int CommentArchive(Session& session, const std::string& library,
                   const std::vector<std::string>& files, const TempNames& temps);

}  // namespace moxta
