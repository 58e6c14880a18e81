// SPDX-License-Identifier: MIT
// A member goes ahead when it is compressed by a codec that keeps no state,
// with up to 1 MiB of data, its data is whole and matches its checksum, and
// its file is one no earlier matching member writes (the later write must stay
// the one that counts). Anything else waits for its turn. Whether its file
// may be written is asked at its turn, as for any member: what was done ahead
// for a member refused then is dropped. Members of up to 32 KiB go through
// memory, read and expanded on the worker; an expansion that would outgrow its
// bound there is dropped and the walk does it at its turn, so that memory
// stays bounded whatever a member expands to.
#include "ops/expand_ahead.h"

#include <string.h>

#include <new>
#include <utility>

#include "container/checksum.h"
#include "platform/cleanup.h"
#include "platform/livefiles.h"
#include "platform/tempfiles.h"

namespace moxta {

namespace {

constexpr int64_t kLargest = int64_t{1} << 20;
constexpr int64_t kLargestInMemory = int64_t{32} << 10;
// Without memory streams every member goes through temporary files, from a
// few kilobytes on: below that, making them costs what expanding it costs.
constexpr int64_t kSmallestInFiles = 4096;
constexpr size_t kExpandedInMemory = size_t{192} << 10;
constexpr int kMostInFlight = 13;  // two temporary files, or 224 KiB of memory, each
constexpr size_t kCopyBlock = size_t{64} << 10;

ExpandSlot* SlotOf(ExpandAhead* a, int64_t record) {
  for (ExpandSlot& s : a->slots) {
    if (s.busy && s.record == record) return &s;
  }
  return nullptr;
}

// The file made ahead is no longer the slot's: its note comes out of the
// signal table.
void ForgetMade(ExpandSlot* s) {
  ForgetMadeFile(s->made_slot);
  s->made = false;
  s->made_slot = -1;
}

// A file made ahead whose turn never came is removed, as a walk that ends
// first leaves it unwritten.
void Unmake(ExpandSlot* s) {
  if (s->made) RemoveIfSame(s->output.c_str(), s->made_id);
  ForgetMade(s);
}

void Release(ExpandSlot* s) {
  if (s->job) DropJob(s->job.get());
  Unmake(s);
  if (s->in_memory) {
    s->sink.bytes.clear();
    s->sink.overflow = false;
  } else {
    DeleteTempFile(s->packed);
    DeleteTempFile(s->expanded);
  }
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

// On the worker: reads a small member's data into memory and opens the
// job's streams on it. False when anything is amiss (its turn finds it).
bool OpenInMemory(PassJob* job) {
  ExpandSlot* s = static_cast<ExpandSlot*>(job->context);
  const MemberRecord& m = s->member;
  const size_t size = static_cast<size_t>(m.entry.stored_size);
  if (s->data_size < size) {
    // Room for the largest member that may come, once.
    s->data.reset(new (std::nothrow) unsigned char[kLargestInMemory]);
    s->data_size = s->data ? static_cast<size_t>(kLargestInMemory) : 0;
  }
  int counter = 0;
  if (!s->data || ReadAt(s->sequence_fd, m.data_offset, s->data.get(), size) !=
                      static_cast<int64_t>(size) ||
      (m.entry.arc_crc_set != 0 && BlockChecksum(0, s->data.get(), size, counter) != m.entry.arc_crc)) {
    return false;
  }
  job->in.f = OpenMemoryReader(s->data.get(), size);
  if (job->in) job->out.f = OpenMemoryWriter(&s->sink);
  return job->in && job->out;
}

// On the worker, after a sound expansion into memory: makes the member's file
// when nothing stands under its name and writes it whole, or leaves nothing.
void MakeAhead(PassJob* job) {
  ExpandSlot* s = static_cast<ExpandSlot*>(job->context);
  if (!s->may_make || job->pass != CodecStatus::kOk || !job->written || s->sink.overflow) return;
  const char* name = s->output.c_str();
  int fd;
  {
    SignalsHeld held;  // the file and its note as one step
    fd = CreateNewFile(name);
    if (fd < 0) return;
    if (!FdIdentity(fd, &s->made_id)) {
      CloseFd(fd);  // left empty: the member's turn writes it as any file
      return;
    }
    s->made_slot = NoteMadeFile(name, s->made_id);
    if (s->made_slot < 0) {  // the table is full: a signal could not remove it
      CloseFd(fd);
      RemoveIfSame(name, s->made_id);
      return;
    }
  }
  s->made = true;
  const std::string& bytes = s->sink.bytes;
  const bool whole = WriteAt(fd, 0, bytes.data(), bytes.size());
  if (!CloseFd(fd) || !whole) Unmake(s);
}

std::string FoldedCase(const std::string& name) {
  std::string folded = name;
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

// Whether the worker may make the file `out` of a member: a name all ASCII that
// no other matching member's file shares, even in another case, and that is
// none of the run's temporary names.
bool MayMake(const ExpandAhead* a, const std::string& out) {
  for (char c : out) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return NamesDifferExactly() && a->shared.count(FoldedCase(out)) == 0 &&
         !NamesTempFile(out, nullptr);
}

// Copies the member's data out and starts its expansion. False (nothing left
// behind) when anything is amiss: its turn then finds and says it.
bool Start(ExpandAhead* a, ExpandSlot* s, const MemberRecord& m, const CodecEntry* codec,
           const std::string& output) {
  if (!s->job) s->job.reset(new PassJob);
  PassJob* job = s->job.get();
  job->codec = codec;
  job->direction = MethodDirection::kExpand;
  s->record = m.data_offset - static_cast<int64_t>(kEntryHeaderSize);
  s->busy = true;
  s->in_memory = HaveMemoryStreams() && m.entry.stored_size <= kLargestInMemory;
  job->open = nullptr;
  job->after = nullptr;
  s->output = output;
  s->may_make = false;
  if (s->in_memory) {
    // The whole room once, here: a sink grown step by step on the workers
    // would leave each step's block behind in their heaps.
    s->sink.limit = kExpandedInMemory;
    if (s->sink.bytes.capacity() < kExpandedInMemory) s->sink.bytes.reserve(kExpandedInMemory);
    s->member = m;
    s->sequence_fd = fileno(a->in.f);
    s->may_make = MayMake(a, s->output);
    job->open = OpenInMemory;
    job->after = MakeAhead;
    job->context = s;
    if (StartJob(job)) return true;
    Release(s);
    return false;
  }
  for (std::string* name : {&s->packed, &s->expanded}) {
    if (name->empty()) *name = TakeTempNameAvoiding(&a->avoid);
    if (name->empty()) {
      s->busy = false;
      return false;
    }
  }
  std::unique_ptr<unsigned char[]> buf(new (std::nothrow) unsigned char[kCopyBlock]);
  if (!buf) {
    s->busy = false;
    return false;
  }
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
    s->busy = false;
    return false;
  }
  job->in.f = OpenStream(s->packed.c_str(), "rb");
  if (job->in) job->out.f = OpenStream(s->expanded.c_str(), "wb");
  if (job->in && job->out && StartJob(job)) return true;
  Release(s);
  return false;
}

// Whether member `m` may go ahead; sets `*out_name` to its file and notes it as met.
const CodecEntry* Fits(ExpandAhead* a, const MemberRecord& m, std::string* out_name) {
  if (!MatchWildcard(a->pattern.c_str(), m.name.c_str())) return nullptr;
  std::string& out = *out_name;
  out = MemberOutputName(m.name.c_str());
  const bool first = a->seen.insert(out).second;
  if (!first || out.empty() || out == "." || out == ".." || m.entry.method == kStoredMethod ||
      m.entry.stored_size <= 0 || m.entry.stored_size > kLargest ||
      (!HaveMemoryStreams() && m.entry.stored_size < kSmallestInFiles)) {
    return nullptr;
  }
  const CodecEntry* codec = FindCodec(MethodFromField(m.entry.method));
  return JobFits(codec, MethodDirection::kExpand) ? codec : nullptr;
}

void Look(void* context, int64_t record) {
  ExpandAhead* a = static_cast<ExpandAhead*>(context);
  // The members up to the one at `record` are the walk's own.
  std::string out;
  while (a->scan < a->records.size() &&
         a->records[a->scan].data_offset - static_cast<int64_t>(kEntryHeaderSize) <= record) {
    Fits(a, a->records[a->scan++], &out);
  }
  for (ExpandSlot& s : a->slots) {
    if (s.busy) continue;
    while (a->scan < a->records.size()) {
      const MemberRecord& m = a->records[a->scan++];
      const CodecEntry* codec = Fits(a, m, &out);
      if (codec && Start(a, &s, m, codec, out)) break;
    }
    if (a->scan >= a->records.size()) return;
  }
}

// The expanded bytes into the member's file.
bool Deliver(const ExpandSlot& s, FILE* out) {
  if (s.in_memory) {
    setvbuf(out, nullptr, _IONBF, 0);  // the bytes go out in one write
    return fwrite(s.sink.bytes.data(), 1, s.sink.bytes.size(), out) == s.sink.bytes.size();
  }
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
  WaitForJob(job);
  if (!job->opened || (s->in_memory && s->sink.overflow)) {
    // Its data is not as its record says, or it expands to more than memory
    // may hold: the walk does it, and says what is wrong.
    Release(s);
    return kNotAhead;
  }
  bool written;
  if (s->made) {
    // Made and written whole on the worker: its turn takes it as written.
    written = SettleJob(job);
    ForgetMade(s);
  } else {
    // The member's file is opened at its turn, as the walk alone opens it.
    OpenFile out(output, "wb");
    if (!out) {
      Release(s);
      if (codec.says_open_failure) {
        Say("Error: file %s cannot be opened for write\n", External(output));
      }
      return 1;
    }
    written = SettleJob(job) && Deliver(*s, out.f);
    if (!CloseChecked(out)) written = false;
  }
  const CodecStatus end = EndPass(codec, job->pass, written, temp.c_str(), output);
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

bool SetUpExpandAhead(ExpandAhead* ahead, const char* sequence, int64_t start,
                      const char* pattern) {
  const int window = JobWindow(kMostInFlight);
  if (window <= 0) return false;
  ahead->in.f = OpenStream(sequence, "rb");
  if (!ahead->in) return false;
  ReadMemberRecords(sequence, &ahead->records, start);
  if (ahead->records.size() < 2) return false;
  ahead->pattern = pattern;
  std::unordered_set<std::string> folded;
  for (const MemberRecord& m : ahead->records) {
    const std::string out = MemberOutputName(m.name.c_str());
    ahead->avoid.insert(out);
    if (!MatchWildcard(pattern, m.name.c_str())) continue;
    std::string key = FoldedCase(out);
    if (!folded.insert(key).second) ahead->shared.insert(std::move(key));
  }
  ahead->slots.resize(static_cast<size_t>(window));
  return true;
}

MemberAhead ExpandAheadHooks(ExpandAhead* ahead) { return MemberAhead{ahead, Look, Take, Drop}; }

}  // namespace moxta
