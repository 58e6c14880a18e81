// Taking archives apart: the body copy-out, member extraction, wildcard match and
// the listing and test tables.
#pragma once

#include <stdio.h>

#include <cstdint>

#include "container/format.h"

// Copies every byte after the header and the comment of `archive` into `output`,
// printing the comment raw on the way, and tests the body checksum when one is
// set. Returns 0, or 1 after its message.
int CopyOutBody(const char* archive, const char* output);

// Walks the member sequence in file `sequence` and extracts into the current
// directory every member whose name matches `pattern`. Returns 0, or 1 when the
// sequence can't be opened.
int ExtractMembers(const char* sequence, const char* pattern);

// Copies `count` bytes of member data from `stream` into file `output` and tests
// the stored checksum. Returns the number of errors (0 when all went well).
int CopyOutMember(FILE* stream, const char* output, int64_t count, const EntryHeader& entry);

// 1 when `name` matches `pattern` by the archiver's non-backtracking rules.
int MatchWildcard(const char* pattern, const char* name);

// Prints the listing table (test == 0) or the test table of a member sequence.
// Returns 0, or 1 when a member failed or the sequence could not be read whole.
int ListMembers(const char* sequence, int test);
