// SPDX-License-Identifier: MIT
// Taking archives apart: the body copy-out, member extraction, wildcard match and
// the listing and test tables.
//
// A member sequence is walked forward only: every record read moves the walk on
// by at least its 124 bytes, so a crafted sequence can't make it loop, go back or
// reuse a record. Positions and lengths are 64-bit; a sequence or body may be
// larger than 2 GiB.
#pragma once

#include <stdio.h>

#include <cstdint>
#include <string>
#include <vector>

#include "container/format.h"
#include "platform/native.h"

namespace moxta {

// Copies every byte after the header and the comment of `archive` into `output`,
// printing the comment raw ("%c" per byte) on the way, and tests the body
// checksum when one is set. Returns 0, or 1 after one of "Error: File unable to
// open, body unextractable\n", "Error: File %s unable to open\n", "Error: Wrong
// version archive. Cannot access its contents\n" (output left empty), "Out of
// memory while allocating %ld\n", "Error: Cannot write %s\n" or "Error: CRC
// check failed the extracted archive\n" (in the last two the output is deleted).
int CopyOutBody(const char* archive, const char* output);

// Where the member sequence of the distributed archive `archive` (its header
// `header`) begins, when the extraction may walk it where it stands instead of
// through a copy (CopyOutBody): the archive is of this version, its body
// checksum holds when it is set, and no member's file is the archive itself
// (extracting it would write over the sequence being read).
// Then prints the comment as CopyOutBody prints it. Otherwise returns -1 and
// says nothing: the copy says what is wrong.
int64_t BodyInPlace(const char* archive, const ArchiveHeader& header);

// Walks the member sequence in file `path` from byte `start`, record by record,
// reading no member data. Returns 0 when the last member's data ends exactly at
// the end of the file; otherwise (a record cut short, a negative size, data
// reaching past the end, or a file that can't be read) prints "Error: Archive
// corrupted (end truncated) \n" and returns 1. An add runs it before it appends.
int CheckSequenceEnd(const char* path, int64_t start);

// The status of MemberAhead::take for a member it did nothing for.
constexpr int kNotAhead = -2;

// Members expanded ahead of the walk, on other threads (the operations layer
// supplies it), so that the walk only says their lines and writes them out.
struct MemberAhead {
  void* context;
  // Called before the walk reads the record at `record`: may start work on
  // the members after it.
  void (*look)(void* context, int64_t record);
  // At the turn of the matching member whose record is at `record`, after its
  // "Extracting" line and the test that it may be written to `output`: either
  // kNotAhead (the walk copies and expands it itself) or the status
  // CopyOutMemberData would give, with the lines it would say.
  int (*take)(void* context, int64_t record, const EntryHeader& entry, const char* output,
              const std::string& temp);
  // The member at `record` is refused, or (record -1) the walk is over: what
  // was done ahead for it is dropped, and nothing of it stays on the disk.
  void (*drop)(void* context, int64_t record);
};

// The file a member named `name` is extracted to: the name without drive or
// directory parts.
std::string MemberOutputName(const char* name);

// True when extracting to `out` would write over the sequence being read (its
// identity `sequence`) or a name the run took for its temporary files (made
// yet or not). Other names that can't be written (a directory, ".", "") are
// left to the step that opens them.
bool RefusedOutput(const std::string& out, const FileId& sequence);

// Walks the member sequence in file `sequence` from byte `start` (the body of a
// distributed archive walked where it stands, or a copy of it) and extracts into the current
// directory every member whose name matches `pattern`, printing
// "  Extracting %s ..." and "done\n" around each. Drive and directory parts of a
// stored name are dropped. A member is never written over the sequence itself,
// the extraction's temporary file or another live temporary file of the command
// ("Error: Cannot open %s for write\n", member skipped). A record cut short, a
// negative size or a skip beyond the end prints "Warning: The archive is
// corrupted\n" and ends the walk. Returns 0 when every matching member was
// written whole and intact; 1 when one was not (refused, not created, not
// written, truncated, failing its checksum or its expansion), when the walk
// ended at a damaged record, or after "Error: Cannot read the extracted library
// file\n" or "Error: No temporary file name is free\n". Returns kFatalStatus
// (platform/livefiles.h) at once when an expansion met an error that ends the
// run.
int ExtractMembers(const char* sequence, const char* pattern,
                   const MemberAhead* ahead = nullptr, int64_t start = 0);

// Copies `count` bytes of member data from `stream` into file `output` and tests
// the stored checksum (a mismatch deletes the output, as does a write failure).
// Leaves the stream after the member's data, or at the end of the file when the
// data is cut short. Returns the number of errors (0 when all went well).
int CopyOutMember(FILE* stream, const char* output, int64_t count, const EntryHeader& entry);

// Copies out the data of the member `entry` (the stream is at its first data
// byte) into file `output`: a stored member directly, any other through the
// temporary name `temp` (deleted after) and its codec. Returns 0 when the member
// came out whole and intact, 1 after the step's own message, or kFatalStatus
// (platform/livefiles.h) after a codec error that ends the run.
int CopyOutMemberData(FILE* stream, const EntryHeader& entry, const char* output,
                      const std::string& temp);

// A record of a member sequence: its fields, its name (terminated), and where
// its data begins.
struct MemberRecord {
  EntryHeader entry;
  std::string name;
  int64_t data_offset;
};

// Appends every record of the member sequence in file `sequence` from byte
// `start` to `records`,
// reading no data. Returns 0 when the last member's data ends exactly at the
// end of the file; 1 (the records before the damage kept) when it can't be
// read, a record is cut short, a size is negative or data reaches past the end.
// Says nothing.
int ReadMemberRecords(const char* sequence, std::vector<MemberRecord>* records,
                      int64_t start = 0);

// 1 when `name` matches `pattern`, else 0. "?" takes one character; "*" takes
// everything up to the first occurrence of the pattern character after it (no
// backtracking), or nothing when a "?" follows; whatever is left of the name
// after the pattern ends is accepted. Case-sensitive.
int MatchWildcard(const char* pattern, const char* name);

// Prints the listing table (test == 0) or the test table of a member sequence.
// Returns 0, or 1 when a member failed the test, the sequence could not be read
// ("Error: Cannot read the extracted library file\n") or it ends early or holds
// a bad size ("Error: Archive corrupted (end truncated) \n").
int ListMembers(const char* sequence, int test);

}  // namespace moxta
