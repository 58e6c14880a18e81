// The extract and list-and-test flows on a MOXTA archive, after the gateway (if
// any) has declined. Both editions run them.
#pragma once

#include <string>
#include <vector>

#include "front/common.h"

// Extracts the members of `library` that match the file arguments (every member
// when there are none). Returns 1 when the header is not valid, else 0.
int ExtractLibrary(const std::string& library, const std::vector<std::string>& files,
                   const TempNames& temps);

// Lists (test false) or tests `library`. Returns 0, or 1 on any failure.
int ListLibrary(const std::string& library, bool test, const TempNames& temps);

// Deletes T1 and T2 where the command still holds them (they are still noted as
// live files); a name already released may be a member extracted since.
void ReleaseTemps(const TempNames& temps);
