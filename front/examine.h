// The extract and list-and-test flows on a MOXTA archive, after the gateway (if
// any) has declined. Both editions run them.
#pragma once

#include <string>
#include <vector>

#include "front/common.h"

// Validates the header of `library`, prints its "Scanning" line, copies out (and
// for a solid archive expands) the body, and extracts into the current directory
// the members that match each file argument in turn ("*.*" when there are none).
// Returns 1 when the header is not valid; otherwise 0, whatever later steps
// reported with their own lines.
int ExtractLibrary(const std::string& library, const std::vector<std::string>& files,
                   const TempNames& temps);

// Prints the listing table (test false), or the header's summary row and the test
// table, of `library`, with its comment. Returns 1 when the header is not valid,
// the summary found errors, the members could not be read whole or a member
// failed its test; else 0.
int ListLibrary(const std::string& library, bool test, const TempNames& temps);

// Deletes T1 and T2 where the command still holds them (they are still noted as
// live files); a name already released may be a member extracted since.
void ReleaseTemps(const TempNames& temps);
