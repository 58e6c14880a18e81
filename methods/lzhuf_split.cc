// SPDX-License-Identifier: MIT
// The calling thread reads the source in blocks of 64 KiB into a ring of four
// and hands each block to every set at once; a set's task walks the block's
// positions as the pass in order does (delete the oldest position, write the
// byte that enters the look-ahead, insert the new position) but inserts only
// the positions whose first byte is its own, and lists what each insert met.
// The calling thread knows from the bytes which set holds each position, so it
// can take the results of a block in order while the sets search the next one.
//
// A set's tasks run one after another: the calling thread queues a block's
// tasks only when it has collected the previous block's, so no task ever waits.
#include "methods/lzhuf_split.h"

#include <stdlib.h>
#include <string.h>

#include <new>

#include "platform/file.h"
#include "platform/native.h"
#include "platform/progress.h"
#include "platform/workers.h"

namespace moxta {
namespace lzhuf {

namespace {

constexpr uint64_t kBlock = 65536;  // positions (and input bytes) a task takes
// Blocks of input kept: the one being coded, the one the sets search, the one
// after it (its first 59 bytes enter their look-ahead) and the one read ahead.
constexpr int kInputSlots = 4;
constexpr int kResultSlots = 2;  // the block being coded and the one searched
constexpr int kMostSets = 6;
constexpr uint64_t kNotYet = UINT64_MAX;
constexpr int kSamples = 32;  // places of the file whose bytes deal out the trees
constexpr size_t kSampleSize = 2048;

struct SetTask {
  WorkerTask task;  // first: the pool hands back its address
  Split* split = nullptr;
  int set = 0;
  uint64_t from = 0;  // positions of the block
  uint64_t to = 0;
  uint64_t end = 0;  // the source's length, or kNotYet: it goes on past to + 59
  uint32_t* out = nullptr;  // what the set's inserts meet, in position order
};

}  // namespace

struct Split {
  FILE* src = nullptr;
  const Trees* session = nullptr;  // its ring as the pass starts
  int sets = 0;
  uint8_t owner[256];              // set of each first byte
  Trees* trees = nullptr;          // one copy per set
  unsigned char* input = nullptr;  // byte x at x % (kInputSlots * kBlock)
  uint32_t* results = nullptr;     // [kResultSlots * kBlock]
  SetTask tasks[kResultSlots][kMostSets];
  uint64_t read = 0;     // bytes read
  bool ended = false;    // the source is read to its end, or a read failed
  bool failed = false;   // a read failed after `read` bytes
  uint64_t entered = kNotYet;  // the block the calling thread is in
  uint64_t next = 0;           // the first position it has not passed
  const uint32_t* cursor[kMostSets];  // each set's next result there
};

namespace {

inline uint8_t InputAt(const Split* s, uint64_t x) {
  return s->input[x % (kInputSlots * kBlock)];
}

inline uint32_t PackMatch(const Trees& t) {
  return (static_cast<uint32_t>(t.match_length) << 12) | (t.match_position & kRingMask);
}

// The set's copy of the pass's start: the session's ring as StartSplit left
// it, the first 60 bytes of the source at 4036, empty trees, and the 60
// positions of spaces before them inserted.
void StartSet(const SetTask* t, Trees& tr) {
  const Split* s = t->split;
  memcpy(tr.ring, s->session->ring, sizeof tr.ring);
  for (uint64_t i = 0; i < kLookAhead && i < t->end; ++i) tr.ring[kFillEnd + i] = InputAt(s, i);
  ClearTrees(tr);
  if (s->owner[' '] == t->set) {
    for (int i = 1; i <= kLookAhead; ++i) InsertNode(tr, kFillEnd - i);
  }
}

// Position q is inserted after the step that deletes ring position q - 1 and
// writes there the byte that enters the look-ahead (source byte q + 59).
void RunSet(WorkerTask* w) {
  SetTask* t = reinterpret_cast<SetTask*>(w);
  const Split* s = t->split;
  Trees& tr = s->trees[t->set];
  const int me = t->set;
  uint32_t* out = t->out;
  uint64_t q = t->from;
  if (q == 0) {
    StartSet(t, tr);
    if (s->owner[InputAt(s, 0)] == me) {
      InsertNode(tr, kFillEnd);
      *out++ = PackMatch(tr);
    }
    q = 1;
  }
  for (; q < t->to; ++q) {
    const unsigned oldest = (q - 1) & kRingMask;
    if (InTree(tr, oldest)) DeleteNode(tr, oldest);
    if (q + (kLookAhead - 1) < t->end) PutIntoRing(tr, oldest, InputAt(s, q + kLookAhead - 1));
    if (s->owner[InputAt(s, q)] == me) {
      InsertNode(tr, (kFillEnd + q) & kRingMask);
      *out++ = PackMatch(tr);
    }
  }
}

// Reads the next block of the source into its slot, as the pass in order
// reads: until the stream gives no more, a read error ending it too.
void ReadBlock(Split* s) {
  if (s->ended) return;
  unsigned char* at = s->input + s->read % (kInputSlots * kBlock);
  size_t got = 0;
  while (got < kBlock) {
    const size_t n = fread(at + got, 1, kBlock - got, s->src);
    if (n == 0) break;
    got += n;
    ProgressAdvance(static_cast<int64_t>(n));
  }
  s->read += got;
  if (got < kBlock) {
    ProgressEnd();
    s->ended = true;
    s->failed = ferror(s->src) != 0;
  }
}

// Queues block j for every set; the blocks through j + 1 are read. Each set's
// results go to a stretch of the block's result slot as long as its share.
void QueueBlock(Split* s, uint64_t j) {
  const uint64_t from = j * kBlock;
  uint64_t to = from + kBlock;
  if (s->ended && to > s->read) to = s->read;
  if (from >= to) return;
  uint32_t share[kMostSets] = {};
  for (uint64_t x = from; x < to; ++x) ++share[s->owner[InputAt(s, x)]];
  uint32_t* out = s->results + (j % kResultSlots) * kBlock;
  for (int i = 0; i < s->sets; ++i) {
    SetTask& t = s->tasks[j % kResultSlots][i];
    t.from = from;
    t.to = to;
    t.end = s->ended ? s->read : kNotYet;
    t.out = out;
    out += share[i];
    if (!QueueTask(&t.task)) RunSet(&t.task);
  }
}

// The calling thread comes to block j: its results are collected, the next
// block is queued and the one after it read (into the slot of block j - 1).
void EnterBlock(Split* s, uint64_t j) {
  for (int i = 0; i < s->sets; ++i) {
    SetTask& t = s->tasks[j % kResultSlots][i];
    WaitForTask(t.task);
    s->cursor[i] = t.out;
  }
  s->entered = j;
  QueueBlock(s, j + 1);
  ReadBlock(s);
}

// Deals the first bytes out to the sets by how often they occur in samples of
// the file, the most frequent first, each to the set with the least so far.
void DealTrees(Split* s) {
  uint32_t weight[256] = {};
  const int fd = fileno(s->src);
  const int64_t at = TellPos(s->src);
  const int64_t length = FileLengthOf(s->src) - at;
  unsigned char sample[kSampleSize];
  for (int k = 0; at >= 0 && length > 0 && k < kSamples; ++k) {
    const int64_t got = ReadAt(fd, at + length * k / kSamples, sample, kSampleSize);
    for (int64_t i = 0; i < got; ++i) ++weight[sample[i]];
  }
  if (at >= 0) SeekTo(s->src, at, SEEK_SET);  // positioned reads move it on Windows
  bool dealt[256] = {};
  uint64_t load[kMostSets] = {};
  for (int n = 0; n < 256; ++n) {
    int b = -1;
    for (int v = 0; v < 256; ++v) {
      if (!dealt[v] && (b < 0 || weight[v] > weight[b])) b = v;
    }
    int least = 0;
    for (int i = 1; i < s->sets; ++i) {
      if (load[i] < load[least]) least = i;
    }
    dealt[b] = true;
    s->owner[b] = static_cast<uint8_t>(least);
    load[least] += weight[b] + 1;
  }
}

void FreeSplit(Split* s) {
  free(s->trees);
  free(s->input);
  free(s->results);
  delete s;
}

}  // namespace

bool SplitPays(FILE* src) {
  if (ThreadsAllowed() < 2) return false;
  FileId id;
  const int64_t at = TellPos(src);
  return StreamIdentity(src, &id) && id.regular && at >= 0 && FileLengthOf(src) - at >= kSplitFrom;
}

Split* StartSplit(Trees& session, FILE* src) {
  Split* s = new (std::nothrow) Split;
  if (!s) return nullptr;
  s->src = src;
  s->session = &session;
  const int spare = ThreadsAllowed() - 1;
  s->sets = spare < 1 ? 1 : spare > kMostSets ? kMostSets : spare;
  s->trees = static_cast<Trees*>(calloc(static_cast<size_t>(s->sets), sizeof(Trees)));
  s->input = static_cast<unsigned char*>(malloc(kInputSlots * kBlock));
  s->results = static_cast<uint32_t*>(malloc(kResultSlots * kBlock * sizeof(uint32_t)));
  if (!s->trees || !s->input || !s->results) {
    FreeSplit(s);
    return nullptr;
  }
  for (auto& slot : s->tasks) {
    for (int i = 0; i < s->sets; ++i) {
      slot[i].task.run = RunSet;
      slot[i].split = s;
      slot[i].set = i;
    }
  }
  DealTrees(s);
  memset(session.ring, ' ', kFillEnd);
  ReadBlock(s);
  ReadBlock(s);
  QueueBlock(s, 0);
  ReadBlock(s);
  return s;
}

SplitPoint SplitAt(Split* s, uint64_t q) {
  SplitPoint p{};
  if (s->failed && q + (kLookAhead - 1) >= s->read) {
    p.failed = true;
    return p;
  }
  if (s->ended && q >= s->read) return p;
  while (s->next < q) {
    const uint64_t j = s->next / kBlock;
    if (j != s->entered) EnterBlock(s, j);
    const uint64_t stop = q < (j + 1) * kBlock ? q : (j + 1) * kBlock;
    for (; s->next < stop; ++s->next) ++s->cursor[s->owner[InputAt(s, s->next)]];
  }
  const uint64_t j = q / kBlock;
  if (j != s->entered) EnterBlock(s, j);
  p.byte = InputAt(s, q);
  const uint32_t match = *s->cursor[s->owner[p.byte]]++;
  s->next = q + 1;
  p.match_length = static_cast<int>(match >> 12);
  p.match_position = match & kRingMask;
  const uint64_t left = s->ended ? s->read - q : kLookAhead;
  p.look_ahead = left < kLookAhead ? static_cast<int>(left) : kLookAhead;
  return p;
}

void EndSplit(Split* s, Trees& session) {
  for (auto& slot : s->tasks) {
    for (int i = 0; i < s->sets; ++i) WaitForTask(slot[i].task);
  }
  // The ring holds the source's last 4096 bytes read, byte x at 4036 + x.
  const uint64_t from = s->read > kRingSize ? s->read - kRingSize : 0;
  for (uint64_t x = from; x < s->read; ++x) {
    PutIntoRing(session, (kFillEnd + x) & kRingMask, InputAt(s, x));
  }
  FreeSplit(s);
}

}  // namespace lzhuf
}  // namespace moxta
