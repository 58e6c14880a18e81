// SPDX-License-Identifier: MIT
// A job is worth a worker from a kilobyte on: below that, waking a worker
// and making its file cost about what coding the file costs. Above the size at
// which a codec splits a stream among the workers itself, the file stays on
// the calling thread, so that no two large passes hold their buffers at once.
#include "ops/ahead.h"

#include "platform/file.h"
#include "platform/tempfiles.h"

namespace moxta {

namespace {

constexpr int64_t kSmallest = 1024;
constexpr int kMostInFlight = 8;  // also bounds the signal table's entries in use

AheadSlot* SlotOf(CompressAhead* ahead, size_t turn) {
  for (AheadSlot& s : ahead->slots) {
    if (s.busy && s.file == turn) return &s;
  }
  return nullptr;
}

void Release(AheadSlot* s) {
  if (s->job) DropJob(s->job.get());
  DeleteTempFile(s->temp);
  s->busy = false;
}

// Opens file `index` and its slot's temporary file and starts the job.
bool Start(CompressAhead* ahead, AheadSlot* s, size_t index) {
  const std::string& file = (*ahead->files)[index];
  if (s->temp.empty()) {
    s->temp = TakeTempNameAvoiding(&ahead->avoid);
    if (s->temp.empty()) return false;
  }
  if (!s->job) s->job.reset(new PassJob);
  PassJob* job = s->job.get();
  job->codec = ahead->codec;
  job->direction = MethodDirection::kCompress;
  job->in.f = OpenStream(file.c_str(), "rb");
  if (!job->in || !FdIdentity(fileno(job->in.f), &s->id) ||
      !FdStamp(fileno(job->in.f), &s->stamp) || s->stamp.length < kSmallest ||
      s->stamp.length > ahead->largest) {
    CloseQuietly(job->in);
    return false;
  }
  job->out.f = OpenStream(s->temp.c_str(), "wb");
  if (!job->out) {
    CloseQuietly(job->in);
    return false;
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
  const int window = JobWindow(kMostInFlight);
  if (!JobFits(codec, MethodDirection::kCompress) || window <= 0 || files->size() < 2) return;
  ahead->codec = codec;
  ahead->files = files;
  ahead->largest = codec->splits_from > 0 ? codec->splits_from - 1 : INT64_MAX;
  ahead->slots.resize(static_cast<size_t>(window));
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
  for (AheadSlot& s : ahead->slots) {
    if (s.busy) continue;
    while (ahead->scan < ahead->files->size()) {
      const size_t index = ahead->scan++;
      const std::string& file = (*ahead->files)[index];
      FileStamp stamp;
      // The stamp first: most files are too small to go ahead.
      if (!PathStamp(file.c_str(), &stamp) || stamp.length < kSmallest ||
          stamp.length > ahead->largest || NamesTempFile(file)) {
        continue;
      }
      if (Start(ahead, &s, index)) break;
    }
    if (ahead->scan >= ahead->files->size()) return;
  }
}

AheadSlot* TakeAhead(CompressAhead* ahead, size_t turn) {
  AheadSlot* s = SlotOf(ahead, turn);
  if (!s) return nullptr;
  WaitForJob(s->job.get());
  FileStamp now;
  FileId named;
  const std::string& file = (*ahead->files)[turn];
  if (FdStamp(fileno(s->job->in.f), &now) && SameStamp(now, s->stamp) &&
      PathIdentity(file.c_str(), &named) && SameFile(named, s->id)) {
    return s;
  }
  Release(s);
  return nullptr;
}

void DropAhead(CompressAhead* ahead, size_t turn) {
  AheadSlot* s = SlotOf(ahead, turn);
  if (s) Release(s);
}

void FreeAhead(AheadSlot* slot) {
  DeleteTempFile(slot->temp);
  slot->busy = false;
}

}  // namespace moxta
