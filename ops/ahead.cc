// SPDX-License-Identifier: MIT
// Every file but an empty one is worth a worker: a small one goes through
// memory, which costs no file and no more than the worker's waking. Above the size at
// which a codec splits a stream among the workers itself, the file stays on
// the calling thread, so that no two large passes hold their buffers at once.
#include "ops/ahead.h"

#include <new>

#include "container/checksum.h"
#include "platform/file.h"
#include "platform/tempfiles.h"

namespace moxta {

namespace {

constexpr int64_t kSmallest = 1;
constexpr int64_t kLargestInMemory = int64_t{64} << 10;
// Without memory streams every file goes through a temporary file, from a
// kilobyte on: below that, making the file costs what coding it costs.
constexpr int64_t kSmallestInFile = 1024;

int64_t LargestInMemory() { return HaveMemoryStreams() ? kLargestInMemory : 0; }
// The bytes in memory at once, of the files not yet compressed and of what the
// others compressed to: with what the passes hold besides, they bound the
// add's memory whatever the files are. (With 384 KiB, 200 incompressible files
// of 60 KB peaked at 8.7 MB; with this, 7.4 MB.)
constexpr int64_t kMostInMemory = int64_t{256} << 10;
// Workers the add gives files to: a pass over a file under 32 KiB holds about
// 100 KB of tables, a larger one up to 450 KB. With twelve, an add of 200 small
// files peaked at 7.7 MB in thirty runs (and was 5 % faster than with ten);
// more would take it past 8 MB for a percent or two.
constexpr int kMostWorkers = 12;
// Files in flight per worker: a worker that is done finds the next file
// waiting while the add waits for an earlier, longer one (four rather than
// two, with a compressed file's bytes freed at once, took 10 % off an add of
// 200 small files). Slots times the signal table's entries a slot may use
// (one: a temporary file) stay within the table.
constexpr int kSlotsPerWorker = 4;

// What a file in memory may compress to: a little more than itself (a stream
// of incompressible data grows), within what one append writes at once.
size_t PackedLimit(int64_t length) {
  return static_cast<size_t>(length + length / 8 + 4096);
}

AheadSlot* SlotOf(CompressAhead* ahead, size_t turn) {
  for (AheadSlot& s : ahead->slots) {
    if (s.busy && s.file == turn) return &s;
  }
  return nullptr;
}

void Release(AheadSlot* s) {
  if (s->job) DropJob(s->job.get());
  if (s->in_memory) {
    s->data.reset();
    s->packed = MemorySink();
  } else {
    DeleteTempFile(s->temp);
  }
  s->busy = false;
}

// On the worker: opens the file, reads it whole into memory, takes its
// checksum, and opens the job's streams on memory. False when the file no
// longer holds the length measured.
bool OpenInMemory(PassJob* job) {
  AheadSlot* s = static_cast<AheadSlot*>(job->context);
  const size_t length = static_cast<size_t>(s->stamp.length);
  {
    // Closed here on every path, by the thread whose heap holds it; the turn
    // checks the file by its name.
    OpenFile source(s->path, "rb");
    if (!source || !FdIdentityAndStamp(fileno(source.f), &s->id, &s->stamp) ||
        s->stamp.length != static_cast<int64_t>(length)) {
      return false;
    }
    if (fread(s->data.get(), 1, length, source.f) != length || getc(source.f) != EOF) {
      return false;
    }
  }
  int counter = 0;
  s->checksum = BlockChecksum(0, s->data.get(), length, counter);
  job->in.f = OpenMemoryReader(s->data.get(), length);
  if (job->in) job->out.f = OpenMemoryWriter(&s->packed);
  return job->in && job->out;
}

// Starts the job of file `index`, `measured` its stamp by name. A small file
// is opened by the worker; a larger one here, with its slot's temporary file.
bool Start(CompressAhead* ahead, AheadSlot* s, size_t index, const FileStamp& measured) {
  const std::string& file = (*ahead->files)[index];
  if (!s->job) s->job.reset(new PassJob);
  PassJob* job = s->job.get();
  job->codec = ahead->codec;
  job->direction = MethodDirection::kCompress;
  job->open = nullptr;
  s->in_memory = measured.length <= LargestInMemory();
  if (s->in_memory) {
    // The memory is taken here, by the calling thread, and given back by it:
    // the workers' own heaps then hold no file's bytes after its turn.
    s->stamp = measured;
    s->held = measured.length;
    s->data.reset(new (std::nothrow) unsigned char[static_cast<size_t>(measured.length)]);
    if (!s->data) return false;
    s->packed.limit = PackedLimit(measured.length);
    s->packed.bytes.reserve(s->packed.limit);
    s->path = file.c_str();
    job->open = OpenInMemory;
    job->context = s;
  } else {
    OpenFile in(file.c_str(), "rb");
    if (!in || !FdIdentityAndStamp(fileno(in.f), &s->id, &s->stamp) ||
        s->stamp.length <= LargestInMemory() || s->stamp.length < kSmallestInFile ||
        s->stamp.length > ahead->largest) {
      return false;
    }
    if (s->temp.empty()) {
      s->temp = TakeTempNameAvoiding(&ahead->avoid);
      if (s->temp.empty()) return false;
    }
    job->out.f = OpenStream(s->temp.c_str(), "wb");
    if (!job->out) return false;
    job->in.f = in.f;
    in.f = nullptr;  // the job's now
  }
  s->file = index;
  s->busy = true;
  if (StartJob(job)) return true;
  Release(s);
  return false;
}

}  // namespace

CompressAhead::~CompressAhead() {
  for (AheadSlot& s : slots) {
    if (s.busy) Release(&s);
  }
}

void SetUpAhead(CompressAhead* ahead, MethodId method, const std::vector<std::string>* files) {
  const CodecEntry* codec = FindCodec(method);
  const int window = JobWindow(kMostWorkers);
  if (!JobFits(codec, MethodDirection::kCompress) || window <= 0 || files->size() < 2) return;
  ahead->codec = codec;
  ahead->files = files;
  ahead->largest = codec->splits_from > 0 ? codec->splits_from - 1 : INT64_MAX;
  ahead->slots = std::vector<AheadSlot>(static_cast<size_t>(kSlotsPerWorker * window));
  // A file argument that names no file yet keeps the lines it would get when
  // no slot has taken its name.
  for (const std::string& file : *files) {
    const size_t cut = file.find_last_of("/\\:");
    ahead->avoid.insert(cut == std::string::npos ? file : file.substr(cut + 1));
  }
}

void RunAhead(CompressAhead* ahead, size_t turn) {
  if (!ahead->codec) return;
  if (ahead->scan <= turn) ahead->scan = turn + 1;
  int64_t in_memory = 0;
  for (AheadSlot& s : ahead->slots) {
    if (!s.busy || !s.in_memory) continue;
    // A job that is over (its streams closed) leaves only what the file
    // compressed to: its bytes go, and more files fit while the add waits
    // for an earlier, longer one.
    if (s.data && TaskDone(s.job->task)) {
      s.data.reset();
      s.held = static_cast<int64_t>(s.packed.bytes.size());
    }
    in_memory += s.held;
  }
  for (AheadSlot& s : ahead->slots) {
    if (s.busy) continue;
    while (ahead->scan < ahead->files->size()) {
      const std::string& file = (*ahead->files)[ahead->scan];
      FileId id;
      FileStamp stamp;
      if (!PathIdentityAndStamp(file.c_str(), &id, &stamp) || !id.regular ||
          stamp.length < kSmallest || stamp.length > ahead->largest || NamesTempFile(file, &id)) {
        ++ahead->scan;
        continue;
      }
      // The next file waits while the files in memory hold what they may.
      if (stamp.length <= LargestInMemory() && in_memory + stamp.length > kMostInMemory) return;
      const size_t index = ahead->scan++;
      if (Start(ahead, &s, index, stamp)) {
        if (s.in_memory) in_memory += s.held;
        break;
      }
    }
    if (ahead->scan >= ahead->files->size()) return;
  }
}

AheadSlot* TakeAhead(CompressAhead* ahead, size_t turn, const FileId* named_now) {
  AheadSlot* s = SlotOf(ahead, turn);
  if (!s) return nullptr;
  PassJob* job = s->job.get();
  WaitForJob(job);
  if (s->in_memory && (!job->opened || job->pass != CodecStatus::kOk || !job->written ||
                       !job->said.empty())) {
    Release(s);
    return nullptr;
  }
  FileStamp now;
  FileId named;
  const std::string& file = (*ahead->files)[turn];
  if (s->in_memory) {
    // The file was closed once read: its name must still give that file,
    // with the stamp it had.
    if (PathIdentityAndStamp(file.c_str(), &named, &now) && SameFile(named, s->id) &&
        SameStamp(now, s->stamp) && (!named_now || SameFile(*named_now, s->id))) {
      return s;
    }
    Release(s);
    return nullptr;
  }
  if (!named_now && PathIdentity(file.c_str(), &named)) named_now = &named;
  if (job->in && FdStamp(fileno(job->in.f), &now) && SameStamp(now, s->stamp) && named_now &&
      SameFile(*named_now, s->id)) {
    return s;
  }
  Release(s);
  return nullptr;
}

AheadSlot* TakeAheadInMemory(CompressAhead* ahead, size_t turn, const FileId* named_now) {
  AheadSlot* s = SlotOf(ahead, turn);
  return s && s->in_memory ? TakeAhead(ahead, turn, named_now) : nullptr;
}

void DropAhead(CompressAhead* ahead, size_t turn) {
  AheadSlot* s = SlotOf(ahead, turn);
  if (s) Release(s);
}

void FreeAhead(AheadSlot* slot) {
  if (slot->in_memory) {
    Release(slot);
    return;
  }
  DeleteTempFile(slot->temp);
  slot->busy = false;
}

}  // namespace moxta
