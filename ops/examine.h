// SPDX-License-Identifier: MIT
// The extract and list-and-test operations on a MOXTA archive (after the
// gateway, if any, has declined). Both editions and the library run them; they
// speak through the session's sink.
#pragma once

#include <string>
#include <vector>

#include "ops/names.h"

namespace moxta {

struct Session;

// Validates the header of `library`, says its "Scanning" line, copies out (and
// for a solid archive expands) the body, and extracts into the current directory
// the members that match each pattern in turn ("*.*" when there are none).
// Holds a shared lock on the archive meanwhile. Returns 1 when the header is not
// valid, the body or the inner library could not be made, the walk ended at a
// damaged record or a matching member was not extracted intact; else 0 (also
// when a pattern matches nothing); kFatalStatus (platform/livefiles.h) at once
// after a codec error that ends the run.
int ExtractArchive(Session& session, const std::string& library,
                   const std::vector<std::string>& patterns, const TempNames& temps);

// Says the listing table (test false), or the header's summary row and the test
// table, of `library`, with its comment, under a shared lock on the archive.
// Returns 1 when the header is not valid, the summary found errors, the members
// could not be read whole or a member failed its test; else 0; kFatalStatus as
// ExtractArchive.
int ListArchive(Session& session, const std::string& library, bool test, const TempNames& temps);

}  // namespace moxta
