#include "container/reader.h"

// Not written yet.
int CopyOutBody(const char*, const char*) { return 1; }
int ExtractMembers(const char*, const char*) { return 1; }
int CopyOutMember(FILE*, const char*, int64_t, const EntryHeader&) { return 1; }
int MatchWildcard(const char*, const char*) { return 0; }
int ListMembers(const char*, int) { return 1; }
