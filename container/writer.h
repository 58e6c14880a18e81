// Producing the bytes of archives (full edition only).
#pragma once

#include "container/format.h"

// Fills `entry` from the file at `path` (name, directory, length, ext_crc).
// Returns 0; 1 after "Error: %s cannot be opened for read\n"; 2 after
// "Error: %s is too large for the archive\n" for a file of 2 GiB or more.
int BuildEntry(const char* path, EntryHeader* entry);

// Sets the entry's arc_crc from `source`, then appends the record and the whole
// of `source` to `target`. Returns 0, or 1 after its message.
int AppendMember(const char* target, const char* source, EntryHeader* entry);

// Creates `archive` as an empty distributed archive. Returns 0, or 1.
int WriteDistributedHeader(const char* archive);

// After a distributed add to an archive whose header has body_crc_set non-zero:
// stores the checksum of the whole new body (everything after the comment) in
// the archive's body_crc. Returns 0, or 1 after its message.
int RefreshBodyChecksum(const char* archive, ArchiveHeader* header);

// Writes `archive` anew from `header` and the compressed inner library in `body`.
int WriteSolidArchive(const char* archive, const char* body, ArchiveHeader* header);

// Rewrites `archive` as header, the bytes of file `comment`, and `body`.
int RewriteComment(const char* archive, const char* body, ArchiveHeader* header,
                   const char* comment);
