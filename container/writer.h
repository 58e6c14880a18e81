// SPDX-License-Identifier: MIT
// Producing the bytes of archives (full edition only).
//
// Every write and close is checked: a failure prints "Error: Cannot write %s\n"
// with the file's name and the operation returns 1. Files are copied through one
// 8192-byte heap buffer.
#pragma once

#include <stdio.h>

#include <cstddef>

#include "container/format.h"

namespace moxta {

// Fills `entry` from the file at `path`: `name` is the whole last path component
// (a longer one is cut to 47 bytes keeping its extension, with "Warning: %s is
// stored under the name %s\n"), `directory` the directory part without the drive
// (cut to 47 bytes), `stored_size` the length, `method` -1, `ext_crc` the file's
// checksum. Returns 0; 1 after "Error: %s cannot be opened for read\n" (also for
// a path naming one of the command's live temporary files); 2 after
// "Error: %s is too large for the archive\n" for a file of 2 GiB or more. On
// failure the record is left as it was.
int BuildEntry(const char* path, EntryHeader* entry);

// BuildEntry's record for `path` of `length` bytes (at most 2 GiB - 1), without
// the checksum: zeroes `entry`, fills name, directory, method -1 and
// stored_size, and prints the "stored under the name" warning where it applies.
void DescribeEntry(const char* path, int64_t length, EntryHeader* entry);

// AppendMember's status when writing the target failed (disk full, I/O error).
constexpr int kAppendWriteFailed = 3;
// AppendMember's status when the member went in but its source changed while
// it was read.
constexpr int kAppendChanged = 4;

// Sets the entry's arc_crc from `source`, then appends the record and exactly
// `stored_size` bytes of `source` to `target` (created when missing): zero bytes
// make up a source that shrank, and bytes past the size are left out. When the
// source did not hold what was measured (its size or its checksum differ), the
// record gets the checksum of the bytes appended, "Warning: %s changed while it
// was read\n" is printed with `source` and kAppendChanged returned, so the
// sequence stays walkable and the member sound. A signal part-way cuts the
// target back to its old length. Returns 0; kAppendWriteFailed after the write
// failure line (the target is then cut back to its old length); or 1 after one
// of
// "Error: Cannot open library for write\n", "Error: Cannot open file for read\n"
// (also when source and target are the same file), "Error: Out of memory\n",
// "Error: %s is too large for the archive\n" (a source of 2 GiB or more).
int AppendMember(const char* target, const char* source, EntryHeader* entry);

// Creates `archive` as an empty distributed archive (36 bytes). Returns 0, or 1
// after "Error: Distributed header cannot be written\n" or the write failure line
// (the half-made file is then removed).
int WriteDistributedHeader(const char* archive);

// Before the first append to an archive whose header has body_crc_set non-zero:
// clears the archive's body_crc_set (on the disk, synced) so that an add cut
// short leaves every earlier member readable. `header` keeps the flag. Does
// nothing when body_crc_set is 0. Returns 0, or 1 after "Error: Cannot open
// library for write\n" or the write failure line.
int ClearBodyChecksum(const char* archive, ArchiveHeader* header);

// After a distributed add to an archive whose header has body_crc_set non-zero:
// stores the checksum of the whole new body (everything after the comment) in
// the archive's body_crc field and in `header`, and sets body_crc_set again.
// Does nothing when body_crc_set is 0. Returns 0, or 1 after "Error: Cannot open library for write\n" or the
// write failure line.
int RefreshBodyChecksum(const char* archive, ArchiveHeader* header);

// Writes `archive` anew as a solid archive: sets magic, layout 1, version 3 and
// body_crc over `body` in `header`, then writes the header, the archive's comment
// and the compressed inner library in `body`. The comment kept is the one the
// existing archive holds: `header->comment_length` bytes after its header (fewer
// when the old file is shorter; none for a new archive, whose header is zero).
// The new archive is built in a new file beside the old one and renamed over it
// only when complete, keeping the old permission bits, owner and group (where
// the user may set them); on any failure, and on a signal, the new file is
// removed and the old archive is untouched. It replaces only the archive the
// run has locked (platform/lock.h), and a new archive never replaces a file
// that appeared under its name meanwhile. Returns 0, or 1 after "Error: Cannot open file for
// read\n", "Error: Out of memory\n", "Error: Cannot open library for write\n"
// (no new file can be made, or the archive exists and may not be written) or
// the write failure line.
int WriteSolidArchive(const char* archive, const char* body, ArchiveHeader* header);

// Rewrites `archive` as `header`, the bytes of file `comment`, and `body` (the
// archive's body as CopyOutBody copied it out); sets body_crc, body_crc_set and
// comment_length in `header`. Replaces the archive the same safe way as
// WriteSolidArchive. Returns 0, or 1 after "Error: Comment file does not
// exist\n", "Error: Cannot open comment file for read\n", "Error: Cannot open file
// for read\n", "Error: Out of memory\n", "Error: Cannot open library file for
// write\n", "Error: %s is too large for the archive\n" (a comment of 2 GiB or
// more) or the write failure line.
int RewriteComment(const char* archive, const char* body, ArchiveHeader* header,
                   const char* comment);

// Writes the body of a new solid archive into `out`, a new file whose stdio
// buffer is `io_buffer` bytes (0: the default), and flushes it. Returns 0, or
// the status WriteSolidArchiveBy is to return after the writer has said why.
struct BodyWriter {
  int (*write)(void* context, FILE* out);
  void* context;
  size_t io_buffer;
};

// WriteSolidArchiveBy's status when no new file could be made beside the
// archive (or no buffer obtained): nothing is said or written, and the caller
// takes the path through a body file, which says why.
constexpr int kNoNewFile = 2;

// WriteSolidArchive with the body written by `body` straight into the new
// file instead of copied from a body file: the compressed body is written
// once and read back once, for its checksum. The same header, comment, safe
// replacement and lines; the new file is synced to the disk only when it
// replaces an archive. Returns 0; kNoNewFile; the writer's status (the new file
// removed); or 1 after the write failure line.
int WriteSolidArchiveBy(const char* archive, ArchiveHeader* header, const BodyWriter& body);

}  // namespace moxta
