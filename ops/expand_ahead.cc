// SPDX-License-Identifier: MIT
// A member goes ahead when it is compressed by a codec that keeps no state,
// from a few kilobytes up to 1 MiB of data, its data is whole and matches its
// checksum, and its file is one no earlier matching member writes (the later
// write must stay the one that counts). Anything else waits for its turn.
#include "ops/expand_ahead.h"

#include <string.h>

#include <new>

#include "container/checksum.h"
#include "platform/livefiles.h"
#include "platform/tempfiles.h"

namespace moxta {

namespace {

constexpr int64_t kSmallest = 4096;
constexpr int64_t kLargest = int64_t{1} << 20;
constexpr int kMostInFlight = 8;  // two temporary files each
constexpr size_t kCopyBlock = size_t{64} << 10;

ExpandSlot* SlotOf(ExpandAhead* a, int64_t record) {
  for (ExpandSlot& s : a->slots) {
    if (s.busy && s.record == record) return &s;
  }
  return nullptr;
}

void Release(ExpandSlot* s) {
  if (s->job) DropJob(s->job.get());
  DeleteTempFile(s->packed);
  DeleteTempFile(s->expanded);
  s->busy = false;
}

// Copies `count` bytes from `in` to `out`; false on a short read or a failed write.
bool CopyBytes(FILE* in, FILE* out, int64_t count, unsigned char* buf, uint32_t* crc) {
  int counter = 0;
  *crc = 0;
  while (count > 0) {
    const size_t want = count < static_cast<int64_t>(kCopyBlock) ? static_cast<size_t>(count)
                                                                 : kCopyBlock;
    if (fread(buf, 1, want, in) != want) return false;
    *crc = BlockChecksum(*crc, buf, want, counter);
    if (fwrite(buf, 1, want, out) != want) return false;
    count -= static_cast<int64_t>(want);
  }
  return true;
}

// Copies the member's data out and starts its expansion. False (nothing left
// behind) when anything is amiss: its turn then finds and says it.
bool Start(ExpandAhead* a, ExpandSlot* s, const MemberRecord& m, const CodecEntry* codec) {
  for (std::string* name : {&s->packed, &s->expanded}) {
    if (name->empty()) *name = TakeTempNameAvoiding(&a->avoid);
    if (name->empty()) return false;
  }
  std::unique_ptr<unsigned char[]> buf(new (std::nothrow) unsigned char[kCopyBlock]);
  if (!buf) return false;
  bool ok;
  uint32_t crc = 0;
  {
    OpenFile packed(s->packed.c_str(), "wb");
    ok = packed && SeekTo(a->in.f, m.data_offset, SEEK_SET) &&
         CopyBytes(a->in.f, packed.f, m.entry.stored_size, buf.get(), &crc);
    if (!CloseChecked(packed)) ok = false;
  }
  if (!ok || (m.entry.arc_crc_set != 0 && crc != m.entry.arc_crc)) {
    DeleteTempFile(s->packed);
    return false;
  }
  if (!s->job) s->job.reset(new PassJob);
  PassJob* job = s->job.get();
  job->codec = codec;
  job->direction = MethodDirection::kExpand;
  job->in.f = OpenStream(s->packed.c_str(), "rb");
  if (job->in) job->out.f = OpenStream(s->expanded.c_str(), "wb");
  s->record = m.data_offset - static_cast<int64_t>(kEntryHeaderSize);
  s->busy = true;
  if (job->in && job->out && StartJob(job)) return true;
  Release(s);
  return false;
}

// Whether member `m` may go ahead; notes its file as met.
const CodecEntry* Fits(ExpandAhead* a, const MemberRecord& m) {
  if (!MatchWildcard(a->pattern.c_str(), m.name.c_str())) return nullptr;
  const std::string out = MemberOutputName(m.name.c_str());
  const bool first = a->seen.insert(out).second;
  if (!first || out.empty() || out == "." || out == ".." || m.entry.method == kStoredMethod ||
      m.entry.stored_size < kSmallest || m.entry.stored_size > kLargest ||
      RefusedOutput(out, a->sequence_id)) {
    return nullptr;
  }
  const CodecEntry* codec = FindCodec(MethodFromField(m.entry.method));
  return JobFits(codec, MethodDirection::kExpand) ? codec : nullptr;
}

void Look(void* context, int64_t record) {
  ExpandAhead* a = static_cast<ExpandAhead*>(context);
  // The members up to the one at `record` are the walk's own.
  while (a->scan < a->records.size() &&
         a->records[a->scan].data_offset - static_cast<int64_t>(kEntryHeaderSize) <= record) {
    Fits(a, a->records[a->scan++]);
  }
  for (ExpandSlot& s : a->slots) {
    if (s.busy) continue;
    while (a->scan < a->records.size()) {
      const MemberRecord& m = a->records[a->scan++];
      const CodecEntry* codec = Fits(a, m);
      if (codec && Start(a, &s, m, codec)) break;
    }
    if (a->scan >= a->records.size()) return;
  }
}

// The expanded bytes into the member's file.
bool Deliver(const ExpandSlot& s, FILE* out) {
  OpenFile in(s.expanded.c_str(), "rb");
  if (!in) return false;
  std::unique_ptr<unsigned char[]> buf(new (std::nothrow) unsigned char[kCopyBlock]);
  if (!buf) return false;
  size_t n;
  while ((n = fread(buf.get(), 1, kCopyBlock, in.f)) > 0) {
    if (fwrite(buf.get(), 1, n, out) != n) return false;
  }
  return ferror(in.f) == 0;
}

int Take(void* context, int64_t record, const EntryHeader&, const char* output,
         const std::string& temp) {
  ExpandAhead* a = static_cast<ExpandAhead*>(context);
  ExpandSlot* s = SlotOf(a, record);
  if (!s) return kNotAhead;
  PassJob* job = s->job.get();
  const CodecEntry& codec = *job->codec;
  // The member's file is opened at its turn, as the walk alone opens it.
  OpenFile out(output, "wb");
  if (!out) {
    Release(s);
    if (codec.says_open_failure) {
      Say("Error: file %s cannot be opened for write\n", External(output));
    }
    return 1;
  }
  bool written = SettleJob(job) && Deliver(*s, out.f);
  if (!CloseChecked(out)) written = false;
  CodecStatus end = EndPass(codec, job->pass, written, temp.c_str(), output);
  Release(s);
  if (end == CodecStatus::kFatal) return kFatalStatus;
  return end == CodecStatus::kOk ? 0 : 1;
}

void Drop(void* context, int64_t record) {
  ExpandAhead* a = static_cast<ExpandAhead*>(context);
  for (ExpandSlot& s : a->slots) {
    if (s.busy && (record < 0 || s.record == record)) Release(&s);
  }
}

}  // namespace

ExpandAhead::~ExpandAhead() { Drop(this, -1); }

bool SetUpExpandAhead(ExpandAhead* ahead, const char* sequence, const char* pattern) {
  const int window = JobWindow(kMostInFlight);
  if (window <= 0) return false;
  ahead->in.f = OpenStream(sequence, "rb");
  if (!ahead->in || !StreamIdentity(ahead->in.f, &ahead->sequence_id)) return false;
  ReadMemberRecords(sequence, &ahead->records);
  if (ahead->records.size() < 2) return false;
  ahead->pattern = pattern;
  for (const MemberRecord& m : ahead->records) {
    ahead->avoid.insert(MemberOutputName(m.name.c_str()));
  }
  ahead->slots.resize(static_cast<size_t>(window));
  return true;
}

MemberAhead ExpandAheadHooks(ExpandAhead* ahead) { return MemberAhead{ahead, Look, Take, Drop}; }

}  // namespace moxta
