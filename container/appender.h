// SPDX-License-Identifier: MIT
// Appending members to one member sequence one after another, each source read
// once: an add keeps the sequence open across its files instead of opening it,
// and reading every source twice more, per member (writer.h's BuildEntry and
// AppendMember do that). The records and bytes are those AppendMember writes.
#pragma once

#include <stdio.h>

#include <memory>
#include <string>

#include "container/format.h"
#include "platform/file.h"

namespace moxta {

// The sequence being appended to, opened at the first append.
struct MemberSink {
  std::string target;
  OpenFile out;  // unbuffered: each member goes out in the writes that make it
  FileId id;
  int64_t length = 0;  // the target's, while it is open
  std::unique_ptr<unsigned char[]> buf;  // a small member's record and data at once

  explicit MemberSink(const std::string& name) : target(name) {}
};

// Closes the sink's file (a later append opens it again), so that another
// step may write the target.
void CloseMemberSink(MemberSink* sink);

// What AddFileMember did: `built` as BuildEntry returns it (0; 1 or 2 after
// its line, nothing appended then) and, when it is 0, `appended` as
// AppendMember returns it.
struct FileMember {
  int built = 1;
  int appended = 1;
};

// BuildEntry and AppendMember in one read of the file `path`, with their lines
// and statuses: fills `entry` (method -1, both checksums from the bytes
// appended) and appends its record and exactly `stored_size` bytes to the sink.
// The file changed while it was read when it did not hold the length measured,
// or its length or times moved meanwhile: the member holds what was read (zero
// bytes make up a file that shrank), "Warning: %s changed while it was read\n"
// is printed and `appended` is kAppendChanged. Refuses the command's live
// temporary files as BuildEntry does.
FileMember AddFileMember(MemberSink* sink, const char* path, EntryHeader* entry);

// AppendMember(sink's target, name, entry) for a compressed file the run made
// (T1), open as `source` at its start, read once: the same record, bytes,
// lines and statuses; the change test looks at the source's length and times.
int AppendToSink(MemberSink* sink, FILE* source, const char* name, EntryHeader* entry);

// Appends the record `entry` and the `size` bytes at `data` (a compressed
// file held in memory, at most 256 KiB less a record) to the sink, setting
// stored_size and the data's checksum. Returns 0; 1 after "Error: Cannot open
// library for write\n" or "Error: Out of memory\n"; kAppendWriteFailed after
// "Error: Cannot write %s\n", the sequence cut back to its old length.
int AppendBytes(MemberSink* sink, const unsigned char* data, size_t size, EntryHeader* entry);

}  // namespace moxta
