// The extract and list-and-test flows on a MOXTA archive, after the gateway (if
// any) has declined. Both editions run them.
#pragma once

#include <string>
#include <vector>

#include "front/common.h"

// Validates the header of `library`, prints its "Scanning" line, copies out (and
// for a solid archive expands) the body, and extracts into the current directory
// the members that match each file argument in turn ("*.*" when there are none).
// Holds a shared lock on the archive meanwhile. Returns 1 when the header is not
// valid, the body or the inner library could not be made, the walk ended at a
// damaged record or a matching member was not extracted intact; else 0 (also
// when a pattern matches nothing).
int ExtractLibrary(const std::string& library, const std::vector<std::string>& files,
                   const TempNames& temps);

// Prints the listing table (test false), or the header's summary row and the test
// table, of `library`, with its comment, under a shared lock on the archive. Returns 1 when the header is not valid,
// the summary found errors, the members could not be read whole or a member
// failed its test; else 0.
int ListLibrary(const std::string& library, bool test, const TempNames& temps);

// Deletes the files the run made under T1 and T2, if they are still there.
void ReleaseTemps(const TempNames& temps);
