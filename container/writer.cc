#include "container/writer.h"

// Not written yet.
int BuildEntry(const char*, EntryHeader*) { return 1; }
int AppendMember(const char*, const char*, EntryHeader*) { return 1; }
int WriteDistributedHeader(const char*) { return 1; }
int RefreshBodyChecksum(const char*, ArchiveHeader*) { return 1; }
int WriteSolidArchive(const char*, const char*, ArchiveHeader*) { return 1; }
int RewriteComment(const char*, const char*, ArchiveHeader*, const char*) { return 1; }
