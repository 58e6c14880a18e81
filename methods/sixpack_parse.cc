// SPDX-License-Identifier: MIT
// The input lies in a ring of index blocks. Without workers the ring holds four
// blocks and each block is indexed when the parse reaches it. With workers it
// holds 32: index tasks sort the blocks ahead, and parse task i parses from 512
// positions before block i to the first idle position 512 after it. Block i's
// parse needs blocks i - 2 to i + 1; the ring never overwrites what the coder or
// a running task still reads (the window behind the coder, the blocks of the
// oldest list not yet done with).
#include "methods/sixpack_parse.h"

#include <stdlib.h>
#include <string.h>

#include <climits>
#include <new>

#include "platform/file.h"
#include "platform/native.h"
#include "platform/progress.h"
#include "platform/workers.h"

namespace moxta {

namespace {

constexpr int64_t kSingleSlots = 4;
constexpr int64_t kParallelSlots = 32;
// Parse lists held, the largest part of the memory (about 2 MB): with as many
// as the ring has blocks, the coder seldom meets a list still being parsed.
constexpr int64_t kListSlots = 32;
constexpr int64_t kLead = 512;  // how far a worker's parse reaches before and past its block
constexpr int64_t kMaxSteps = kIndexBlock + 2 * kLead + kSixPackLookAhead;
constexpr int64_t kPumpEvery = 4 * kIndexBlock;  // positions between reads and queuing
constexpr int64_t kReadBlocks = 4;                // blocks read at once
constexpr int64_t kFirstPosition = 3;

inline uint32_t PackStep(const ParseStep& s) {
  return static_cast<uint32_t>(s.len) | (static_cast<uint32_t>(s.distance) << kStepLengthBits);
}

struct IndexTask {
  WorkerTask task;  // first: the pool hands back its address
  SixPackIndex x;   // the index as it stood when the task was queued
  int64_t block;
};

// A read of the input into the ring, in at most two parts (the ring may wrap).
struct ReadTask {
  WorkerTask task;  // first: the pool hands back its address
  int fd = -1;
  int64_t at = 0;  // file offset of the first byte
  unsigned char* to[2] = {nullptr, nullptr};
  size_t want[2] = {0, 0};
  size_t got[2] = {0, 0};
};

void RunReadTask(WorkerTask* w) {
  ReadTask* t = reinterpret_cast<ReadTask*>(w);
  int64_t at = t->at;
  t->got[0] = t->got[1] = 0;
  for (int k = 0; k < 2; ++k) {
    // A short count before the end is read on; the end or an error stops it.
    while (t->got[k] < t->want[k]) {
      const int64_t n = ReadAt(t->fd, at, t->to[k] + t->got[k], t->want[k] - t->got[k]);
      if (n <= 0) break;
      t->got[k] += static_cast<size_t>(n);
      at += n;
    }
    if (t->got[k] < t->want[k]) return;
  }
}

struct ParseTask {
  WorkerTask task;
  SixPackIndex x;
  const ParseState* p;
  int64_t segment;
  int64_t begin;   // first position parsed, taken as idle
  int64_t end;     // the idle position where the parse stopped
  uint32_t* steps; // [kMaxSteps]
  int64_t count;
};

}  // namespace

struct ParseState {
  FILE* src;
  SixPackIndex x;
  int limits[2];
  SearchRules rules;  // outside near-copy mode
  bool workers;
  int64_t indexed = 0;  // blocks [0, indexed) indexed or queued
  int64_t ready = 0;    // blocks [0, ready) indexed and done
  int64_t next_pump = 0;
  // With workers. The input is read by positioned reads of the file from where
  // the stream stood, on a worker ahead of the coder: done by the coder, the
  // reads into the ring (whose lines other threads had just read) took a
  // tenth of its time. They end where the file ended when the pass began (a
  // file that grows faster than it is compressed, a live log, still ends), or
  // earlier where it has become shorter.
  int64_t base = 0;
  int64_t size = 0;  // bytes from `base` to the file's end when the pass began
  ReadTask reader;
  bool reading = false;  // `reader` is queued; its bytes count once it is done
  IndexTask* index_tasks = nullptr;  // [slots]
  ParseTask* parse_tasks = nullptr;  // [slots]
  uint32_t* step_store = nullptr;
  bool parsing = false;     // near-copy mode is off: parse tasks are queued
  int64_t queued = 0;       // parse tasks [.., queued) queued
  int64_t seek = 0;         // the list the coder looks to meet; done with all before it
  int64_t seek_at = 0;      // next step of that list to look at, and where it starts
  int64_t seek_pos = 0;
};

namespace {

inline int64_t BlockOf(int64_t p) { return p >> kIndexBlockBits; }

// Whether block j has been indexed with all its whole-key positions in it: the
// input is read to two past its end, or to the end of the input.
bool BlockReadable(const SixPackIndex& x, int64_t j) {
  const int64_t need = ((j + 1) << kIndexBlockBits) + 2;
  return x.read >= need || x.length >= 0;
}

// Blocks at or past this one hold no position with a whole key.
int64_t BlocksNeeded(const SixPackIndex& x) {
  return x.length < 0 ? INT64_MAX : BlockOf(x.length - 3) + 1;
}

void RunIndexTask(WorkerTask* w) {
  IndexTask* t = reinterpret_cast<IndexTask*>(w);
  IndexBlock(t->x, t->block);
}

// A worker's parse: every step from `begin` on, taken as idle, until the first
// idle position at or past `stop` (or the input's end).
void RunParseTask(WorkerTask* w) {
  ParseTask* t = reinterpret_cast<ParseTask*>(w);
  const ParseState* p = t->p;
  const int64_t stop = ((t->segment + 1) << kIndexBlockBits) + kLead;
  const int64_t length = t->x.length >= 0 ? t->x.length : INT64_MAX;
  int64_t n = t->begin;
  int64_t count = 0;
  while (n < stop && n < length) {
    int next_distance;
    int distance = 0;
    const int next_len = FindCopy(t->x, n, n + 1, p->limits[0], p->rules, &next_distance);
    const int len = FindCopy(t->x, n, n, p->limits[1], p->rules, &distance);
    ParseStep s{1, 0};
    if (len >= 3 && len >= next_len) s = ParseStep{len, distance};
    t->steps[count++] = PackStep(s);
    n += s.len;
  }
  t->count = count;
  t->end = n;
}

// The oldest segment a task or the coder may still read, given the coder at n.
int64_t OldestInUse(const ParseState* p, int64_t n) {
  int64_t oldest = BlockOf(n);
  // The coder takes a list's steps before it asks for more: all it may still
  // read is in the list being looked at, or after it.
  if (p->parsing && p->seek - 1 < oldest) oldest = p->seek - 1;
  return oldest;
}

// Queues parse tasks for the segments whose blocks are indexed, while their lists
// have room; notes the index tasks that are done first.
void QueueParses(ParseState* p, int64_t oldest) {
  const int64_t slots = p->x.slots;
  while (p->ready < p->indexed && TaskDone(p->index_tasks[p->ready & (slots - 1)].task)) {
    ++p->ready;
  }
  if (!p->parsing) return;
  const int64_t needed = BlocksNeeded(p->x);
  while (p->queued < needed && p->queued < oldest - 5 + slots &&
         p->queued < oldest - 1 + kListSlots && (p->ready >= p->queued + 2 || p->ready >= needed)) {
    ParseTask& t = p->parse_tasks[p->queued & (kListSlots - 1)];
    t.x = p->x;
    t.p = p;
    t.segment = p->queued;
    t.begin = (p->queued << kIndexBlockBits) - kLead;
    if (t.begin < kFirstPosition) t.begin = kFirstPosition;
    t.count = 0;
    ++p->queued;
    if (!QueueTask(&t.task)) RunParseTask(&t.task);
  }
}

// Takes in what the reader read (waiting for it when `wait`, else only once it
// is done): the ring's mirror, the progress, and the end of the input at a
// short read.
void TakeRead(ParseState* p, bool wait) {
  if (!p->reading || (!wait && !TaskDone(p->reader.task))) return;
  WaitForTask(p->reader.task);
  p->reading = false;
  SixPackIndex& x = p->x;
  for (int k = 0; k < 2; ++k) {
    CommitInput(x, p->reader.got[k]);
    ProgressAdvance(static_cast<int64_t>(p->reader.got[k]));
    if (p->reader.got[k] < p->reader.want[k]) {
      x.length = x.read;  // the end, or a read error, which counts as one
      ProgressEnd();      // the step's input is read: the indicator goes first
      return;
    }
  }
}

// Sets the reader to read the input from what is read up to `upto` (within the
// ring's room) and queues it, or runs it here when `now` or without a worker.
void StartRead(ParseState* p, int64_t upto, bool now) {
  SixPackIndex& x = p->x;
  if (p->reading || x.length >= 0) return;
  if (x.read >= p->size) {
    x.length = x.read;
    ProgressEnd();  // the step's input is read: the indicator goes first
    return;
  }
  if (upto > p->size) upto = p->size;
  if (x.read >= upto) return;
  ReadTask& t = p->reader;
  t.fd = fileno(p->src);
  t.at = p->base + x.read;
  size_t room;
  t.to[0] = InputSpace(x, &room);
  const size_t total = static_cast<size_t>(upto - x.read);
  t.want[0] = total < room ? total : room;
  t.to[1] = x.ring;  // past the ring's end, on at its start
  t.want[1] = total - t.want[0];
  t.task.run = RunReadTask;
  p->reading = true;
  if (now || !QueueTask(&t.task)) RunReadTask(&t.task);
}

// Reads ahead as far as the ring allows (a few blocks at a time: each read is a
// system call) and queues what is ready.
void Pump(ParseState* p, int64_t n) {
  SixPackIndex& x = p->x;
  const int64_t slots = x.slots;
  const int64_t oldest = OldestInUse(p, n);
  // The window behind a step reaches at most 21,967 positions back: two blocks.
  const int64_t limit = (oldest - 2) * kIndexBlock + x.capacity;
  if (!p->workers) {
    ReadInput(p, limit);
    return;
  }
  TakeRead(p, false);
  if (x.length < 0 && n + kSixPackLookAhead > x.read) {
    // The coder needs more now: what is being read, and the rest at once.
    ReadInput(p, limit);
  }
  if (limit - x.read >= kReadBlocks * kIndexBlock) StartRead(p, limit, false);
  // Index blocks until the ring is full.
  const int64_t needed = BlocksNeeded(x);
  while (p->indexed < needed && p->indexed < oldest - 2 + slots - 1 &&
         p->indexed - slots < p->ready && BlockReadable(x, p->indexed)) {
    IndexTask& t = p->index_tasks[p->indexed & (slots - 1)];
    t.x = x;
    t.block = p->indexed++;
    if (!QueueTask(&t.task)) RunIndexTask(&t.task);
  }
  QueueParses(p, oldest);
}

// Makes sure blocks [0, b] are indexed and done (those with whole keys).
void EnsureIndexed(ParseState* p, int64_t b, int64_t n) {
  const int64_t needed = BlocksNeeded(p->x);
  if (b >= needed) b = needed - 1;
  while (p->ready <= b) {
    if (!p->workers) {
      ReadInput(p, ((p->ready + 1) << kIndexBlockBits) + 2);
      IndexBlock(p->x, p->ready);
      p->indexed = ++p->ready;
      continue;
    }
    if (p->indexed <= p->ready) {
      // Pump reads a few blocks at a time; the coder needs this one now.
      const int64_t limit = (OldestInUse(p, n) - 2) * kIndexBlock + p->x.capacity;
      const int64_t want = ((p->indexed + 1) << kIndexBlockBits) + 2;
      ReadInput(p, want < limit ? want : limit);
      Pump(p, n);
      // Not queued while its slot still holds a block being indexed.
      if (p->indexed <= p->ready) WaitForTask(p->index_tasks[p->indexed & (p->x.slots - 1)].task);
      continue;
    }
    WaitForTask(p->index_tasks[p->ready & (p->x.slots - 1)].task);
    ++p->ready;
  }
}

ParseStep SearchStep(ParseState* p, int64_t n, const SearchRules& rules) {
  int next_distance;
  int distance = 0;
  const int next_len = FindCopy(p->x, n, n + 1, p->limits[0], rules, &next_distance);
  const int len = FindCopy(p->x, n, n, p->limits[1], rules, &distance);
  if (len >= 3 && len >= next_len) return ParseStep{len, distance};
  return ParseStep{1, 0};
}

void StartSeek(ParseState* p, int64_t segment) {
  p->seek = segment;
  p->seek_at = 0;
  p->seek_pos = -1;  // not looked at yet
}

// Finds a worker's list that the coder's parse at n has met: the list of the
// segment being looked at whose steps start at n. One passed without meeting is
// left for the next.
int64_t MeetList(ParseState* p, int64_t n) {
  if (p->seek >= p->queued) QueueParses(p, OldestInUse(p, n));
  while (p->seek < p->queued) {
    ParseTask& t = p->parse_tasks[p->seek & (kListSlots - 1)];
    if (!TaskDone(t.task)) {
      // Ahead of the coder a list is not waited for; once the coder is inside
      // its stretch it is (the worker is at it, and searching twice gains
      // nothing), so the coder never runs past an unfinished list.
      if (n < t.begin) return -1;
      WaitForTask(t.task);
    }
    if (p->seek_pos < 0) p->seek_pos = t.begin;
    while (p->seek_at < t.count && p->seek_pos < n) {
      p->seek_pos += UnpackStep(t.steps[p->seek_at++]).len;
    }
    if (p->seek_at < t.count && p->seek_pos == n) return p->seek;
    if (p->seek_at < t.count) return -1;  // its next step starts later
    StartSeek(p, p->seek + 1);            // passed it without meeting
  }
  return -1;
}

// Moves what `p` has read into a new index of `capacity` bytes.
bool GrowIndex(ParseState* p, int64_t capacity) {
  SixPackIndex y;
  const bool ok = AllocateIndex(y, capacity);
  if (ok && p->x.read > 0) {
    memcpy(y.ring, p->x.ring, static_cast<size_t>(p->x.read));
    CommitInput(y, static_cast<size_t>(p->x.read));
  }
  FreeIndex(p->x);
  p->x = y;
  return ok;
}

// Without workers, input found shorter than half the four-block ring is read
// whole at once into a ring of one or two blocks, which never wraps: the
// chains and every byte the parse reads are those of the large ring, in a
// sixth or a third of its memory (a pass over a small file then takes some
// 100 KB of tables instead of 450, and the heap keeps them for the next).
// Input that turns out longer than measured (it grew meanwhile), or whose
// length can't be told, continues in the four-block ring, read as the parse goes.
bool TakeShortInput(ParseState* p) {
  const int64_t left = BytesLeft(p->src);
  if (left >= 0 && left < kSingleSlots * kIndexBlock / 2) {
    const int64_t capacity = left < kIndexBlock ? kIndexBlock : 2 * kIndexBlock;
    if (!GrowIndex(p, capacity)) return false;
    ReadInput(p, capacity);
    if (p->x.length >= 0) return true;
  }
  return GrowIndex(p, kSingleSlots * kIndexBlock);
}

}  // namespace

ParseState* OpenParse(FILE* src) {
  ParseState* p = new (std::nothrow) ParseState;
  if (!p) return nullptr;
  p->src = src;
  p->workers = ThreadsAllowed() > 1 && LargeRegularFile(src, kSixPackSplitsFrom);
  if (p->workers) {
    p->base = TellPos(src);
    p->size = FileLengthOf(src) - p->base;
  }
  bool ok = p->workers ? AllocateIndex(p->x, kParallelSlots * kIndexBlock) : TakeShortInput(p);
  if (ok && p->workers) {
    p->index_tasks = new (std::nothrow) IndexTask[kParallelSlots];
    p->parse_tasks = new (std::nothrow) ParseTask[kListSlots];
    p->step_store = static_cast<uint32_t*>(
        malloc(static_cast<size_t>(kListSlots * kMaxSteps) * sizeof(uint32_t)));
    ok = p->index_tasks && p->parse_tasks && p->step_store;
    for (int64_t i = 0; ok && i < kParallelSlots; ++i) p->index_tasks[i].task.run = RunIndexTask;
    for (int64_t i = 0; ok && i < kListSlots; ++i) {
      p->parse_tasks[i].task.run = RunParseTask;
      p->parse_tasks[i].steps = p->step_store + i * kMaxSteps;
    }
  }
  if (!ok) {
    CloseParse(p);
    return nullptr;
  }
  return p;
}

void CloseParse(ParseState* p) {
  if (p->reading) WaitForTask(p->reader.task);
  // The stream after what was read, as a reading leaves it.
  if (p->workers) SeekTo(p->src, p->base + p->x.read, SEEK_SET);
  for (int64_t i = 0; p->index_tasks && i < p->x.slots; ++i) WaitForTask(p->index_tasks[i].task);
  for (int64_t i = 0; p->parse_tasks && i < kListSlots; ++i) WaitForTask(p->parse_tasks[i].task);
  delete[] p->index_tasks;
  delete[] p->parse_tasks;
  free(p->step_store);
  FreeIndex(p->x);
  delete p;
}

const SixPackIndex& ParseInput(const ParseState* p) { return p->x; }

void ReadInput(ParseState* p, int64_t upto) {
  SixPackIndex& x = p->x;
  if (p->workers) {
    TakeRead(p, true);
    StartRead(p, upto, true);
    TakeRead(p, true);
    return;
  }
  while (x.length < 0 && x.read < upto) {
    size_t room;
    unsigned char* at = InputSpace(x, &room);
    if (static_cast<int64_t>(room) > upto - x.read) room = static_cast<size_t>(upto - x.read);
    const size_t got = fread(at, 1, room, p->src);
    CommitInput(x, got);
    ProgressAdvance(static_cast<int64_t>(got));
    if (got < room) {
      x.length = x.read;  // the end, or a read error, which counts as one
      ProgressEnd();      // the step's input is read: the indicator goes first
    }
  }
}

void SetParseRules(ParseState* p, const int limits[2], int three_byte_distance) {
  p->limits[0] = limits[0];
  p->limits[1] = limits[1];
  p->rules = SearchRules{false, three_byte_distance};
}

int64_t PrepareStep(ParseState* p, int64_t n) {
  const SixPackIndex& x = p->x;
  // A read that is done is taken in at once: the blocks it brings are indexed
  // and parsed ahead while the coder goes on.
  if (n >= p->next_pump || (x.length < 0 && n + kSixPackLookAhead > x.read) ||
      (p->reading && TaskDone(p->reader.task))) {
    Pump(p, n);
    p->next_pump = n + kPumpEvery;
  }
  return x.length >= 0 && x.length < n + kSixPackLookAhead ? x.length : n + kSixPackLookAhead;
}

int64_t TakeListedSteps(ParseState* p, int64_t n, const uint32_t** steps) {
  if (!p->workers) return 0;
  if (!p->parsing) {
    // Lists start with the next block the coder has not entered yet.
    p->parsing = true;
    p->queued = n == kFirstPosition ? 0 : BlockOf(n) + 1;
    StartSeek(p, p->queued);
    Pump(p, n);
  }
  const int64_t list = MeetList(p, n);
  if (list < 0) return 0;
  const ParseTask& t = p->parse_tasks[list & (kListSlots - 1)];
  *steps = t.steps + p->seek_at;
  const int64_t count = t.count - p->seek_at;
  StartSeek(p, list + 1);
  return count;
}

ParseStep DecideStep(ParseState* p, int64_t n, bool near_copy) {
  EnsureIndexed(p, BlockOf(n + 1), n);
  SearchRules rules = p->rules;
  rules.near_copy = near_copy;
  return SearchStep(p, n, rules);
}

}  // namespace moxta
