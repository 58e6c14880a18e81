// SPDX-License-Identifier: MIT
// Codec passes on streams the caller opened: what RunMethod does between
// opening and closing its two files, for a compressed body written straight
// into a new archive and for passes run on worker threads.
#pragma once

#include <stdio.h>

#include <memory>
#include <string>
#include <vector>

#include "methods/codec.h"
#include "methods/registry.h"
#include "platform/workers.h"
#include "platform/file.h"
#include "platform/message.h"

namespace moxta {

struct Session;

// Runs the pass of `codec` in `direction` from `in` to `out` and flushes
// `out`; sets `*written` to whether every write and the flush succeeded.
// Returns the pass's status. A codec that keeps state takes the current
// session's; the caller attaches the stdio buffers the codec's row asks for.
CodecStatus RunPass(const CodecEntry& codec, MethodDirection direction, FILE* in, FILE* out,
                    bool* written);

// The codec's end of a run, as RunMethod ends it: what the codec says about
// the pass, with `src` and `dst` as the names in its lines.
CodecStatus EndPass(const CodecEntry& codec, CodecStatus pass, bool written, const char* src,
                    const char* dst);

// A message said on a worker thread, kept to be said again on the calling one.
struct KeptMessage {
  std::string text;
  std::vector<MessageValue::Kind> kinds;
  std::vector<std::string> texts;
  std::vector<int64_t> numbers;
  Channel channel;
  bool flush;
};

// A pass of a codec that keeps no state between calls, run on a worker thread
// while the calling thread goes on. The caller opens both streams (through
// OpenStream, so every safety rule of the files holds) and hands them over;
// the worker runs the pass in a session of the job's own, which keeps the
// pass's lines and draws no progress; FinishJob, on the calling thread, says
// those lines where RunMethod would have said them and closes the streams.
struct PassJob {
  WorkerTask task;  // first: the pool hands back its address
  const CodecEntry* codec = nullptr;
  MethodDirection direction = MethodDirection::kCompress;
  OpenFile in;
  OpenFile out;
  std::unique_ptr<char[]> in_buffer;  // the codec's stdio buffers, outliving the streams
  std::unique_ptr<char[]> out_buffer;
  std::unique_ptr<Session> session;
  std::vector<KeptMessage> said;
  CodecStatus pass = CodecStatus::kFailed;
  bool written = false;
  bool queued = false;
  // When set, called on the worker before the pass to open `in` and `out`
  // (work the calling thread need not wait for), which the worker then closes
  // after the pass (`written` tells whether that close succeeded too); false
  // ends the job there, `opened` false, nothing said.
  bool (*open)(PassJob* job) = nullptr;
  // When set, called on the worker after a pass whose streams were opened (and,
  // when `open` opened them, closed).
  void (*after)(PassJob* job) = nullptr;
  void* context = nullptr;
  bool opened = true;

  PassJob();
  ~PassJob();
  PassJob(const PassJob&) = delete;
  PassJob& operator=(const PassJob&) = delete;
};

// True when `codec` can run as a job: it has the pass and keeps no state.
bool JobFits(const CodecEntry* codec, MethodDirection direction);

// Attaches the codec's stdio buffers to the job's streams (opened, nothing
// read or written yet; what the job's `open` opens on the worker, memory,
// keeps its own) and queues the job; false (nothing queued, the streams still
// open) when there is no worker.
bool StartJob(PassJob* job);

// Waits for a started job.
void WaitForJob(PassJob* job);

// Waits for the job, says its lines and closes its streams. Returns whether
// every write of the pass and the close of `out` succeeded.
bool SettleJob(PassJob* job);

// SettleJob, then the end of the run as RunMethod ends it, with `src` and
// `dst` as the names in the codec's lines. Returns kOk, kFailed or kFatal.
CodecStatus FinishJob(PassJob* job, const char* src, const char* dst);

// Waits for the job and drops it: its lines are not said, its streams closed.
void DropJob(PassJob* job);

// Workers a step may give jobs of its own, at most `cap`: one less than the
// pool has, so that a codec that splits its own work always finds a worker
// free; 0 on one or two threads.
int JobWindow(int cap);

}  // namespace moxta
