// SPDX-License-Identifier: MIT
// A chunk's first and last runs may go on in its neighbours; everything between
// them is coded by the worker alone (a run starts right after the first run and
// ends right before the last one). Each worker reads its own chunk (positioned
// reads of the file as it was measured at the start); the calling thread takes
// the coded chunks in order: it joins the run carried from before
// with the chunk's first run when their values agree, writes it, the chunk's
// middle, and carries the chunk's last run on.
//
// Expansion: an item begins right after three bytes none of which is the escape
// (the last of them can only be a literal), so a chunk of the stream starts at
// the first such point from its nominal start on and ends at the next chunk's.
// Workers expand whole chunks into bounded memory; the calling thread writes them
// in order and itself expands, from the file, what no chunk covers: stretches
// without such a point (long runs, many escapes), a chunk whose output outgrew
// its room, and whatever a short read left out.
#include "methods/parallel_runs.h"

#include <stdlib.h>
#include <string.h>

#include <new>

#include "platform/file.h"
#include "platform/native.h"
#include "platform/progress.h"
#include "platform/workers.h"

namespace moxta {

namespace {

constexpr size_t kChunk = 65536;
constexpr size_t kCodedRoom = 2 * kChunk + 1024;  // a lone escape takes two bytes
constexpr int kMaxChunks = 16;                    // chunks in flight
constexpr int kValues = 256;

struct ChunkTask {
  WorkerTask task;  // first: the pool hands back its address
  const RunFormat* format;
  int fd = -1;         // the file the chunk is read from,
  int64_t offset = 0;  // where,
  size_t want = 0;     // and how many bytes
  unsigned char* in;   // [kChunk]
  unsigned char* out;  // [kCodedRoom]
  size_t size = 0;     // bytes in `in`
  size_t coded = 0;    // bytes in `out`
  unsigned head_value = 0;
  size_t head = 0;     // length of the first run (the whole chunk when it is one run)
  unsigned tail_value = 0;
  size_t tail = 0;     // length of the last run; 0 when the chunk is one run
};

void CodeChunk(WorkerTask* w) {
  ChunkTask* t = reinterpret_cast<ChunkTask*>(w);
  const int64_t got = ReadAt(t->fd, t->offset, t->in, t->want);
  t->size = got > 0 ? static_cast<size_t>(got) : 0;  // a read error ends the file here
  t->coded = 0;
  if (t->size == 0) return;
  const unsigned char* p = t->in;
  const size_t n = t->size;
  size_t h = 1;
  while (h < n && p[h] == p[0]) ++h;
  t->head_value = p[0];
  t->head = h;
  t->tail = 0;
  t->coded = 0;
  if (h == n) return;
  size_t tail = 1;
  while (p[n - 1 - tail] == p[n - 1]) ++tail;
  t->tail_value = p[n - 1];
  t->tail = tail;
  ByteReader r(nullptr, t->in, kChunk);
  r.pos = h;
  r.end = n - tail;
  r.done = true;
  ByteWriter out(nullptr, t->out, kCodedRoom);
  CompressRuns(*t->format, r, out);
  t->coded = out.used;
}

struct CountTask {
  WorkerTask task;
  int fd;
  int64_t from, to;    // the byte range counted
  unsigned char* buf;  // [kChunk]
  uint32_t counts[4 * kValues];
  bool failed;
};

void CountRange(WorkerTask* w) {
  CountTask* t = reinterpret_cast<CountTask*>(w);
  memset(t->counts, 0, sizeof t->counts);
  t->failed = false;
  // Four sets of counters, so that a long run of one value does not make every
  // count wait for the one before.
  for (int64_t at = t->from; at < t->to;) {
    const size_t want = t->to - at < static_cast<int64_t>(kChunk) ? t->to - at : kChunk;
    const int64_t got = ReadAt(t->fd, at, t->buf, want);
    if (got < 0) {
      t->failed = true;
      return;
    }
    if (got == 0) return;  // the file got shorter
    const unsigned char* p = t->buf;
    const size_t n = static_cast<size_t>(got);
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
      ++t->counts[p[i]];
      ++t->counts[kValues + p[i + 1]];
      ++t->counts[2 * kValues + p[i + 2]];
      ++t->counts[3 * kValues + p[i + 3]];
    }
    for (; i < n; ++i) ++t->counts[p[i]];
    at += got;
  }
}

// Appends n bytes to what `w` holds.
void PutBytes(ByteWriter& w, const unsigned char* p, size_t n) {
  if (w.used + n <= w.size) {
    memcpy(w.buf + w.used, p, n);
    w.used += n;
    return;
  }
  if (!FlushWriter(w)) return;
  if (fwrite(p, 1, n, w.file) != n) w.failed = true;
}

int Workers() {
  const int threads = ThreadsAllowed();
  return threads > kMaxChunks ? kMaxChunks : threads;
}

// ---- Expansion ----

constexpr size_t kSyncWindow = 4096;     // where a chunk looks for its first item
constexpr size_t kBehind = 3;            // bytes read before a chunk's nominal start
constexpr size_t kExpandRoom = 2 * kChunk;  // a worker's output; more goes the slow way
// Fewer chunks in flight than compression takes: each holds its output whole,
// and the calling thread's writing, not the workers, sets the pace.
constexpr int kMostExpanding = 8;

struct ExpandTask {
  WorkerTask task;  // first: the pool hands back its address
  const RunFormat* format;
  int fd = -1;
  int64_t start = 0;   // where the stream's items begin
  int64_t length = 0;  // the file's length
  int64_t nominal = 0;  // where the chunk is meant to begin
  unsigned char* in;   // [kBehind + kChunk + kSyncWindow]
  unsigned char* out;  // [kExpandRoom]
  int64_t base = 0;    // file offset of in[0]
  int64_t first = -1;  // offset of the chunk's first item; -1: none found or unread
  int64_t last = -1;   // offset where its items end; -1: not found
  size_t produced = 0;
  bool whole = false;  // the expansion fitted in `out`
  RunCut cut = RunCut::kWhole;
};

// The first offset from `from` to `to` (both included) at which an item surely
// begins, or -1; the bytes from three before `from` to `to` are in the buffer.
int64_t FindItemStart(const ExpandTask& t, int64_t from, int64_t to) {
  const unsigned char e = t.format->escape;
  const unsigned char* p = t.in - (t.base - from);  // p[0] is the byte at `from`
  const int64_t n = to - from;
  int clean = 0;  // bytes other than the escape just before the offset looked at
  for (int k = -3; k < 0; ++k) clean = p[k] != e ? clean + 1 : 0;
  for (int64_t i = 0; i < n; ++i) {
    if (clean >= 3) return from + i;
    clean = p[i] != e ? clean + 1 : 0;
  }
  return clean >= 3 ? to : -1;
}

// Expands the items in bytes[from, to) into `w`.
RunExpansion ExpandRange(const RunFormat& f, unsigned char* bytes, size_t from, size_t to,
                         ByteWriter& w) {
  ByteReader r(nullptr, bytes, to);
  r.pos = from;
  r.end = to;
  r.done = true;
  return ExpandRuns(f, r, w);
}

void ExpandChunk(WorkerTask* w) {
  ExpandTask* t = reinterpret_cast<ExpandTask*>(w);
  t->first = t->last = -1;
  t->whole = false;
  const int64_t from = t->nominal == t->start ? t->start : t->nominal - static_cast<int64_t>(kBehind);
  const int64_t end = t->nominal + static_cast<int64_t>(kChunk);
  int64_t to = end + static_cast<int64_t>(kSyncWindow);
  if (to > t->length) to = t->length;
  const int64_t got = ReadAt(t->fd, from, t->in, static_cast<size_t>(to - from));
  if (got != to - from) return;  // a short read: the calling thread reads the rest
  t->base = from;
  const int64_t window = t->nominal + static_cast<int64_t>(kSyncWindow);
  t->first = t->nominal == t->start ? t->start : FindItemStart(*t, t->nominal, window < to ? window : to);
  t->last = end >= t->length ? t->length : FindItemStart(*t, end, to);
  if (t->first < 0 || t->last < t->first) return;
  ByteWriter out(nullptr, t->out, kExpandRoom);
  const RunExpansion x = ExpandRange(*t->format, t->in, static_cast<size_t>(t->first - from),
                                     static_cast<size_t>(t->last - from), out);
  t->whole = x.written;
  t->produced = out.used;
  t->cut = x.cut;
}

// The calling thread's part: expands the file from `at` (an item's start) to
// `to` into `w`, reading it in pieces of `buf` ([kChunk]). Returns the offset
// reached. At the file's end (or a read error) the stream ends: *ended is set,
// and *cut when it ended inside an item. When `to` proves not to be an item's
// start (the file changed under the workers), it goes on to the end.
int64_t ExpandStretch(const RunFormat& f, int fd, int64_t at, int64_t to, int64_t length,
                      unsigned char* buf, ByteWriter& w, bool* ended, RunCut* cut) {
  while (at < to && !w.failed) {
    const size_t want = to - at < static_cast<int64_t>(kChunk) ? static_cast<size_t>(to - at) : kChunk;
    const int64_t got = ReadAt(fd, at, buf, want);
    const bool last = got < static_cast<int64_t>(want) || at + got >= length;
    const size_t n = got > 0 ? static_cast<size_t>(got) : 0;
    const RunExpansion x = ExpandRange(f, buf, 0, n, w);
    int64_t reached = at + static_cast<int64_t>(n);
    if (last) {
      *ended = true;
      *cut = x.cut;
    } else if (x.cut != RunCut::kWhole) {
      // The piece ends inside an item: the next piece starts with that item.
      reached -= x.cut == RunCut::kInCode ? 1 : 2;
      if (at + got == to) to = length;
    }
    ProgressAdvance(reached - at);
    at = reached;
    if (last) break;
  }
  return at;
}

}  // namespace

bool RunsInParallelPay(FILE* in) {
  return ThreadsAllowed() >= 2 && LargeRegularFile(in, kRunLengthSplitsFrom);
}

bool CountBytesInParallel(FILE* in, uint32_t* counts) {
  const int64_t length = FileLengthOf(in);
  const int parts = Workers();
  CountTask* tasks = new (std::nothrow) CountTask[parts];
  unsigned char* bufs = static_cast<unsigned char*>(malloc(parts * kChunk));
  bool ok = tasks && bufs;
  for (int i = 0; ok && i < parts; ++i) {
    CountTask& t = tasks[i];
    t.task.run = CountRange;
    t.fd = fileno(in);
    t.from = length * i / parts;
    t.to = length * (i + 1) / parts;
    t.buf = bufs + i * kChunk;
    if (i == parts - 1 || !QueueTask(&t.task)) CountRange(&t.task);
  }
  for (int i = 0; ok && i < parts; ++i) WaitForTask(tasks[i].task);
  for (int i = 0; ok && i < parts; ++i) ok = !tasks[i].failed;
  for (int i = 0; ok && i < parts; ++i) {
    for (int v = 0; v < kValues; ++v) {
      const uint32_t* c = tasks[i].counts;
      counts[v] += c[v] + c[kValues + v] + c[2 * kValues + v] + c[3 * kValues + v];
    }
  }
  delete[] tasks;
  free(bufs);
  return ok;
}

bool CompressRunsInParallel(const RunFormat& f, FILE* in, ByteWriter& w) {
  const int slots = Workers();
  ChunkTask* chunks = new (std::nothrow) ChunkTask[slots];
  unsigned char* room = static_cast<unsigned char*>(malloc(slots * (kChunk + kCodedRoom)));
  if (!chunks || !room) {
    delete[] chunks;
    free(room);
    ByteReader r(in);
    return CompressRuns(f, r, w);
  }
  for (int i = 0; i < slots; ++i) {
    chunks[i].task.run = CodeChunk;
    chunks[i].format = &f;
    chunks[i].in = room + i * (kChunk + kCodedRoom);
    chunks[i].out = chunks[i].in + kChunk;
  }
  const int fd = fileno(in);
  const int64_t start = TellPos(in);
  const int64_t length = FileLengthOf(in);
  int64_t next = start;  // where the next chunk begins
  int64_t read = 0;      // chunks queued
  int64_t written = 0;   // chunks stitched
  bool ended = false;    // no more chunks are queued
  bool cut = false;      // a chunk came back short: the file ends there
  int carried = -1;  // value of the run carried into the next chunk, -1 for none
  uint64_t carried_length = 0;
  for (;;) {
    while (!ended && read - written < slots) {
      if (next >= length) {
        ended = true;
        break;
      }
      ChunkTask& t = chunks[read % slots];
      t.fd = fd;
      t.offset = next;
      t.want = length - next < static_cast<int64_t>(kChunk) ? static_cast<size_t>(length - next)
                                                            : kChunk;
      next += static_cast<int64_t>(t.want);
      ++read;
      if (!QueueTask(&t.task)) CodeChunk(&t.task);
    }
    if (written == read) break;
    ChunkTask& t = chunks[written % slots];
    WaitForTask(t.task);
    ++written;
    if (cut) continue;  // the chunks behind the end are dropped
    ProgressAdvance(static_cast<int64_t>(t.size));
    if (t.size < t.want) {
      cut = ended = true;
      next = t.offset + static_cast<int64_t>(t.size);
      if (t.size == 0) continue;
    }
    if (static_cast<int>(t.head_value) == carried) {
      carried_length += t.head;
    } else {
      if (carried >= 0) PutRunRecords(f, w, static_cast<unsigned>(carried), carried_length);
      carried = static_cast<int>(t.head_value);
      carried_length = t.head;
    }
    if (t.tail == 0) continue;  // the chunk is one run: it goes on being carried
    PutRunRecords(f, w, static_cast<unsigned>(carried), carried_length);
    PutBytes(w, t.out, t.coded);
    carried = static_cast<int>(t.tail_value);
    carried_length = t.tail;
  }
  ProgressEnd();
  if (carried >= 0) PutRunRecords(f, w, static_cast<unsigned>(carried), carried_length);
  for (int i = 0; i < slots; ++i) WaitForTask(chunks[i].task);
  delete[] chunks;
  free(room);
  SeekTo(in, next, SEEK_SET);  // the stream after what was read, as a reading leaves it
  return FlushWriter(w);
}

RunExpansion ExpandRunsInParallel(const RunFormat& f, FILE* in, ByteWriter& w) {
  const int slots = Workers() < kMostExpanding ? Workers() : kMostExpanding;
  const size_t per_slot = kBehind + kChunk + kSyncWindow + kExpandRoom;
  ExpandTask* chunks = new (std::nothrow) ExpandTask[slots];
  unsigned char* room = static_cast<unsigned char*>(malloc(slots * per_slot + kChunk));
  if (!chunks || !room) {
    delete[] chunks;
    free(room);
    ByteReader r(in);
    return ExpandRuns(f, r, w);
  }
  const int fd = fileno(in);
  const int64_t start = TellPos(in);
  const int64_t length = FileLengthOf(in);
  for (int i = 0; i < slots; ++i) {
    ExpandTask& t = chunks[i];
    t.task.run = ExpandChunk;
    t.format = &f;
    t.fd = fd;
    t.start = start;
    t.length = length;
    t.in = room + i * per_slot;
    t.out = t.in + kBehind + kChunk + kSyncWindow;
  }
  unsigned char* const stretch = room + slots * per_slot;
  int64_t next = start;  // nominal start of the next chunk
  int64_t queued = 0;
  int64_t taken = 0;
  int64_t at = start;    // the first item not yet written
  bool ended = false;    // the stream's end is reached
  RunCut cut = RunCut::kWhole;
  for (;;) {
    while (queued - taken < slots && next < length) {
      ExpandTask& t = chunks[queued % slots];
      t.nominal = next;
      next += static_cast<int64_t>(kChunk);
      ++queued;
      if (!QueueTask(&t.task)) ExpandChunk(&t.task);
    }
    if (taken == queued) break;
    ExpandTask& t = chunks[taken % slots];
    WaitForTask(t.task);
    ++taken;
    // A chunk with no known start or end is left to the next stretch.
    if (ended || w.failed || t.first < 0 || t.last < 0 || t.last <= at) continue;
    if (t.first > at) at = ExpandStretch(f, fd, at, t.first, length, stretch, w, &ended, &cut);
    if (ended || w.failed) continue;
    if (t.first != at) {
      at = ExpandStretch(f, fd, at, t.last, length, stretch, w, &ended, &cut);
      continue;
    }
    if (t.whole) {
      PutBytes(w, t.out, t.produced);
    } else {
      // Its output outgrew the room: expanded again, from its bytes, into `w`.
      t.cut = ExpandRange(f, t.in, static_cast<size_t>(t.first - t.base),
                          static_cast<size_t>(t.last - t.base), w).cut;
    }
    ProgressAdvance(t.last - at);
    at = t.last;
    if (at >= length) {
      ended = true;
      cut = t.cut;
    }
  }
  if (!ended && !w.failed) at = ExpandStretch(f, fd, at, length, length, stretch, w, &ended, &cut);
  ProgressEnd();
  for (int i = 0; i < slots; ++i) WaitForTask(chunks[i].task);
  delete[] chunks;
  free(room);
  SeekTo(in, at, SEEK_SET);  // the stream after what was read, as a reading leaves it
  return {cut, FlushWriter(w)};
}

}  // namespace moxta
