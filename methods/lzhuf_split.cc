// SPDX-License-Identifier: MIT
// The calling thread reads the source in blocks of 32 KiB into a ring of eight
// blocks. A set searches a block by walking its own positions in order: before
// each insert it takes out of its trees the positions of its own that have
// left the window since, and copies into its ring the bytes that have entered
// the look-ahead since; other positions cost it nothing but a glance at their
// first byte. It lists what each insert met in the block's result slot (seven
// slots), in a stretch as long as its share of the block, so the calling
// thread, which knows each position's set from its first byte, can take the
// results in position order while the sets search up to six blocks ahead (the
// sets' loads and the coder's vary from block to block).
//
// A set's task searches the blocks it is allowed one after another and ends
// when it has caught up; the calling thread queues it again when there is
// more. No task ever waits for anything.
#include "methods/lzhuf_split.h"

#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <new>

#include "platform/file.h"
#include "platform/native.h"
#include "platform/progress.h"
#include "platform/workers.h"

namespace moxta {
namespace lzhuf {

namespace {

constexpr uint64_t kBlock = 32768;  // positions (and input bytes) a block holds
constexpr uint64_t kResultSlots = 7;  // the block being coded and six searched ahead
// Blocks of input kept: those of the result slots and the one after them, whose
// first 59 bytes enter the look-ahead of the last.
constexpr uint64_t kInputSlots = kResultSlots + 1;
constexpr int kMostSets = 6;
constexpr uint64_t kNotYet = UINT64_MAX;
constexpr int kSamples = 32;  // places of the file whose bytes deal out the trees
constexpr size_t kSampleSize = 2048;
constexpr int kStretch = 4096;  // positions a set sorts out at once
// A position leaves the window at the step of the position 4037 after it.
constexpr int64_t kWindowSteps = kRingSize - kLookAhead + 1;
constexpr unsigned kLive = 4096;  // room for a set's positions in the window

struct SetState {
  WorkerTask task;  // first: the pool hands back its address
  Split* split = nullptr;
  int set = 0;
  std::atomic<uint64_t> searched{0};  // blocks done
  std::atomic<uint64_t> limit{0};     // the task stops before this block
  // The set's own, touched by its task only:
  Trees trees;
  int64_t live[kLive];  // positions in the trees, oldest first (from -60 on)
  unsigned live_first = 0;
  unsigned live_count = 0;
  uint64_t ring_bytes = 0;  // source bytes copied into the ring (byte x at 4036 + x)
  uint16_t mine[kStretch];
};

}  // namespace

struct Split {
  FILE* src = nullptr;
  const Trees* session = nullptr;  // its ring as the pass starts
  int sets = 0;
  uint8_t owner[256];              // set of each first byte
  SetState* state = nullptr;       // [sets]
  unsigned char* input = nullptr;  // block j in slot j % kInputSlots
  uint32_t* results = nullptr;     // block j in slot j % kResultSlots
  uint32_t offset[kInputSlots][kMostSets];  // each set's stretch of its block's results
  uint64_t read = 0;     // bytes read
  bool ended = false;    // the source is read to its end, or a read failed
  bool failed = false;   // a read failed after `read` bytes
  std::atomic<uint64_t> end{kNotYet};  // the source's length once it is known
  uint64_t entered = kNotYet;  // the block the calling thread is in
  uint64_t next = 0;           // the first position it has not passed
  const uint32_t* cursor[kMostSets];  // each set's next result there
};

namespace {

inline uint8_t InputAt(const Split* s, uint64_t x) {
  return s->input[x % (kInputSlots * kBlock)];
}

// Copies source bytes [st.ring_bytes, to) into the set's ring at 4036 + x.
void CopyIntoRing(SetState& st, uint64_t to) {
  const Split* s = st.split;
  uint64_t x = st.ring_bytes;
  while (x < to) {
    const unsigned at = (kFillEnd + x) & kRingMask;
    const uint64_t in = x % (kInputSlots * kBlock);
    uint64_t n = to - x;
    if (n > kRingSize - at) n = kRingSize - at;
    if (n > kInputSlots * kBlock - in) n = kInputSlots * kBlock - in;
    memcpy(&st.trees.ring[at], &s->input[in], n);
    if (at < kLookAhead - 1) {
      const uint64_t m = kLookAhead - 1 - at < n ? kLookAhead - 1 - at : n;
      memcpy(&st.trees.ring[at + kRingSize], &s->input[in], m);
    }
    x += n;
  }
  st.ring_bytes = to;
}

inline unsigned RingIndex(int64_t q) { return static_cast<unsigned>(kFillEnd + q) & kRingMask; }

// Position q as the pass in order comes to it: the set's positions that left
// the window by then go, the look-ahead is filled up to q + 59, q goes in.
inline uint32_t InsertOwn(SetState& st, int64_t q, uint64_t end) {
  while (st.live_count > 0 && q - st.live[st.live_first] >= kWindowSteps) {
    DeleteNode(st.trees, RingIndex(st.live[st.live_first]));
    st.live_first = (st.live_first + 1) % kLive;
    --st.live_count;
  }
  const uint64_t filled = static_cast<uint64_t>(q) + kLookAhead;
  CopyIntoRing(st, filled < end ? filled : end);
  InsertNode(st.trees, RingIndex(q));
  st.live[(st.live_first + st.live_count++) % kLive] = q;
  return (static_cast<uint32_t>(st.trees.match_length) << 12) |
         (st.trees.match_position & kRingMask);
}

// The pass's start in the set's copy: the session's ring as StartSplit left it,
// the source's first 60 bytes, empty trees, the 60 spaces before them inserted
// (the nearest first, as the pass in order does).
void StartSet(SetState& st, uint64_t end) {
  const Split* s = st.split;
  memcpy(st.trees.ring, s->session->ring, sizeof st.trees.ring);
  CopyIntoRing(st, end < kLookAhead ? end : kLookAhead);
  ClearTrees(st.trees);
  if (s->owner[static_cast<uint8_t>(' ')] == st.set) {
    for (int64_t q = -1; q >= -kLookAhead; --q) InsertNode(st.trees, RingIndex(q));
    for (int64_t q = -kLookAhead; q < 0; ++q) st.live[st.live_count++] = q;
  }
}

void SearchBlock(SetState& st, uint64_t j) {
  const Split* s = st.split;
  const uint64_t end = s->end.load(std::memory_order_acquire);
  const uint64_t from = j * kBlock;
  const uint64_t to = end < from + kBlock ? end : from + kBlock;
  if (from == 0) StartSet(st, end);
  uint32_t* out = s->results + (j % kResultSlots) * kBlock + s->offset[j % kInputSlots][st.set];
  const unsigned char* in = s->input + (j % kInputSlots) * kBlock;
  const uint8_t me = static_cast<uint8_t>(st.set);
  for (uint64_t at = from; at < to; at += kStretch) {
    const unsigned n = static_cast<unsigned>(to - at < kStretch ? to - at : kStretch);
    unsigned own = 0;
    for (unsigned k = 0; k < n; ++k) {  // without a branch: the owners follow no pattern
      st.mine[own] = static_cast<uint16_t>(k);
      own += s->owner[in[at - from + k]] == me;
    }
    for (unsigned k = 0; k < own; ++k) {
      *out++ = InsertOwn(st, static_cast<int64_t>(at + st.mine[k]), end);
    }
  }
}

void RunSet(WorkerTask* w) {
  SetState& st = *reinterpret_cast<SetState*>(w);
  for (;;) {
    const uint64_t j = st.searched.load(std::memory_order_relaxed);
    if (j >= st.limit.load(std::memory_order_acquire)) return;
    SearchBlock(st, j);
    st.searched.store(j + 1, std::memory_order_release);
  }
}

// Reads the next block of the source into its slot as the pass in order
// reads (until the stream gives no more, a read error ending it too), and
// where each set's results of it go.
void ReadBlock(Split* s) {
  if (s->ended) return;
  const uint64_t j = s->read / kBlock;
  unsigned char* at = s->input + (j % kInputSlots) * kBlock;
  size_t got = 0;
  while (got < kBlock) {
    const size_t n = fread(at + got, 1, kBlock - got, s->src);
    if (n == 0) break;
    got += n;
    ProgressAdvance(static_cast<int64_t>(n));
  }
  s->read += got;
  uint32_t share[kMostSets] = {};
  for (size_t k = 0; k < got; ++k) ++share[s->owner[at[k]]];
  for (int i = 0, o = 0; i < s->sets; o += share[i++]) s->offset[j % kInputSlots][i] = o;
  if (got < kBlock) {
    ProgressEnd();
    s->ended = true;
    s->failed = ferror(s->src) != 0;
    s->end.store(s->read, std::memory_order_release);
  }
}

void Run(SetState& st) {
  if (!QueueTask(&st.task)) RunSet(&st.task);
}

// Lets every set search the blocks below `allowed`, queuing those whose task
// has ended. (One that is just ending may miss it; it is queued at the next
// block, or when the calling thread needs it.)
void Allow(Split* s, uint64_t allowed) {
  for (int i = 0; i < s->sets; ++i) {
    SetState& st = s->state[i];
    st.limit.store(allowed, std::memory_order_release);
    if (TaskDone(st.task) && st.searched.load(std::memory_order_acquire) < allowed) Run(st);
  }
}

// Blocks the sets may search: those with a result slot free whose look-ahead
// is read.
uint64_t Allowed(const Split* s, uint64_t coding) {
  const uint64_t read_blocks = (s->read + kBlock - 1) / kBlock;
  const uint64_t ready = s->ended ? read_blocks : read_blocks - 1;
  return coding + kResultSlots < ready ? coding + kResultSlots : ready;
}

// The calling thread comes to block j: every set's results of it are waited
// for (a set still behind is told to stop after it), the block after the
// ring's last is read into the slot of block j - 1, and the sets go on.
void EnterBlock(Split* s, uint64_t j) {
  for (int i = 0; i < s->sets; ++i) {
    SetState& st = s->state[i];
    while (st.searched.load(std::memory_order_acquire) <= j) {
      st.limit.store(j + 1, std::memory_order_release);
      if (TaskDone(st.task) && st.searched.load(std::memory_order_acquire) <= j) Run(st);
      WaitForTask(st.task);
    }
    s->cursor[i] = s->results + (j % kResultSlots) * kBlock + s->offset[j % kInputSlots][i];
  }
  s->entered = j;
  ReadBlock(s);
  Allow(s, Allowed(s, j));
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
  delete[] s->state;
  free(s->input);
  free(s->results);
  delete s;
}

}  // namespace

bool SplitPays(FILE* src) {
  return ThreadsAllowed() >= 3 && LargeRegularFile(src, kSplitFrom);
}

Split* StartSplit(Trees& session, FILE* src) {
  Split* s = new (std::nothrow) Split;
  if (!s) return nullptr;
  s->src = src;
  s->session = &session;
  const int spare = ThreadsAllowed() - 1;
  s->sets = spare < 1 ? 1 : spare > kMostSets ? kMostSets : spare;
  s->state = new (std::nothrow) SetState[s->sets];
  s->input = static_cast<unsigned char*>(malloc(kInputSlots * kBlock));
  s->results = static_cast<uint32_t*>(malloc(kResultSlots * kBlock * sizeof(uint32_t)));
  if (!s->state || !s->input || !s->results) {
    FreeSplit(s);
    return nullptr;
  }
  for (int i = 0; i < s->sets; ++i) {
    s->state[i].task.run = RunSet;
    s->state[i].task.at_once = true;
    s->state[i].split = s;
    s->state[i].set = i;
  }
  DealTrees(s);
  memset(session.ring, ' ', kFillEnd);
  for (uint64_t k = 0; k + 1 < kInputSlots; ++k) ReadBlock(s);  // EnterBlock reads the last
  Allow(s, Allowed(s, 0));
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
  for (int i = 0; i < s->sets; ++i) s->state[i].limit.store(0, std::memory_order_release);
  for (int i = 0; i < s->sets; ++i) WaitForTask(s->state[i].task);
  // The ring holds the source's last 4096 bytes read, byte x at 4036 + x.
  const uint64_t from = s->read > kRingSize ? s->read - kRingSize : 0;
  for (uint64_t x = from; x < s->read; ++x) {
    PutIntoRing(session, (kFillEnd + x) & kRingMask, InputAt(s, x));
  }
  FreeSplit(s);
}

}  // namespace lzhuf
}  // namespace moxta
