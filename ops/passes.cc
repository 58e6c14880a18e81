// SPDX-License-Identifier: MIT
#include "ops/passes.h"

#include <new>

#include "platform/session.h"

namespace moxta {

namespace {

// Runs on the worker as the sink of the job's session. It copies texts and values, so nothing kept
// points into the message once the call is over.
void KeepMessage(void* context, const Message& m) {
  KeptMessage k;
  k.text = m.text;
  k.channel = m.channel;
  k.flush = m.flush;
  for (size_t i = 0; i < m.count; ++i) {
    const MessageValue& v = m.values[i];
    k.kinds.push_back(v.kind);
    // Bytes are copied by their size, so zeros inside them survive; every other kind, numbers
    // included, needs a terminated text.
    k.texts.push_back(v.kind == MessageValue::Kind::kBytes ? std::string(v.text, v.size)
                                                           : std::string(v.text));
    k.numbers.push_back(v.number);
  }
  static_cast<PassJob*>(context)->said.push_back(k);
}

void SayAgain(const KeptMessage& k) {
  std::vector<MessageValue> values;
  for (size_t i = 0; i < k.kinds.size(); ++i) {
    // Each value points into `k.texts`, so `k` must stay unchanged until Emit returns.
    MessageValue v(k.texts[i].c_str());
    v.kind = k.kinds[i];
    v.size = k.texts[i].size();
    v.number = k.numbers[i];
    values.push_back(v);
  }
  // The spare entry keeps the array from being empty when the message has no values; the count
  // passed to Emit leaves it out.
  values.push_back(MessageValue(""));
  Emit(k.text.c_str(), values.data(), k.kinds.size(), k.channel, k.flush);
}

void AttachBuffer(FILE* f, size_t size, std::unique_ptr<char[]>* buffer);

void AttachBuffers(PassJob* job) {
  AttachBuffer(job->in.f, job->codec->io_buffer, &job->in_buffer);
  AttachBuffer(job->out.f, job->codec->io_buffer, &job->out_buffer);
}

void RunJob(WorkerTask* task) {
  PassJob* job = reinterpret_cast<PassJob*>(task);
  // Binding the job's own session sends what the pass says to KeepMessage instead of the caller's
  // sink.
  SessionScope bound(*job->session);
  if (job->open) {
    job->opened = job->open(job);
    if (!job->opened) {
      // A slot's job is used again, so both results are set here lest those of an earlier member
      // remain.
      job->pass = CodecStatus::kFailed;
      job->written = false;
      return;
    }
  }
  job->pass = RunPass(*job->codec, job->direction, job->in.f, job->out.f, &job->written);
  // Streams opened here are closed here: their memory is this worker's heap's,
  // and freed on the calling thread it made that thread hand the worker's
  // spare heap back to the system at every turn (a call that also stops every
  // processor the process runs on).
  if (job->open) {
    // The close stands left of `&&` so that it happens even after a failed write.
    job->written = CloseChecked(job->out) && job->written;
    CloseQuietly(job->in);
  }
  if (job->after) job->after(job);
}

void AttachBuffer(FILE* f, size_t size, std::unique_ptr<char[]>* buffer) {
  if (size == 0) return;
  buffer->reset(new (std::nothrow) char[size]);
  // If the allocation failed, the stream simply keeps its default buffering.
  if (*buffer) setvbuf(f, buffer->get(), _IOFBF, size);
}

}  // namespace

PassJob::PassJob() : session(new Session) {
  session->sink = MessageSink{KeepMessage, this};
  session->progress.draws = false;
}

PassJob::~PassJob() {
  // The worker writes into this object until the task ends, so nothing may be torn down before
  // that.
  if (queued) WaitForTask(task);
  // The buffers are declared after the streams and so destroyed first; closing here lets the last
  // flush still find its buffer.
  CloseQuietly(out);
  CloseQuietly(in);
}

CodecStatus RunPass(const CodecEntry& codec, MethodDirection direction, FILE* in, FILE* out,
                    bool* written) {
  CodecCall call = CallFor(codec.id);
  // Nothing was written, so `written` stays true and only the status tells of the failure.
  if (codec.state_size != 0 && call.state == nullptr) {
    *written = true;
    return CodecStatus::kFailed;
  }
  StreamPass pass = direction != MethodDirection::kExpand ? codec.compress : codec.expand;
  CodecStatus status = pass(call, in, out);
  *written = fflush(out) == 0 && ferror(out) == 0;
  return status;
}

CodecStatus EndPass(const CodecEntry& codec, CodecStatus pass, bool written, const char* src,
                    const char* dst) {
  return (codec.finish ? codec.finish : StandardFinish)(pass, written, src, dst);
}

bool JobFits(const CodecEntry* codec, MethodDirection direction) {
  if (codec == nullptr || codec->state_size != 0) return false;
  return (direction != MethodDirection::kExpand ? codec->compress : codec->expand) != nullptr;
}

bool StartJob(PassJob* job) {
  job->opened = true;
  // With `open` set there are no streams yet; the worker opens them.
  if (!job->open) AttachBuffers(job);
  job->said.clear();
  job->task.run = RunJob;
  // Queued last, as the worker may start at once and read every field set above.
  job->queued = QueueTask(&job->task);
  return job->queued;
}

void WaitForJob(PassJob* job) {
  if (job->queued) WaitForTask(job->task);
  // Clearing the flag makes a second wait harmless, so SettleJob can follow WaitForJob.
  job->queued = false;
}

bool SettleJob(PassJob* job) {
  WaitForJob(job);
  for (const KeptMessage& k : job->said) SayAgain(k);
  job->said.clear();
  // The close must come before the buffers are freed below, since it may still flush through them.
  bool written = CloseChecked(job->out) && job->written;
  CloseQuietly(job->in);
  job->in_buffer.reset();
  job->out_buffer.reset();
  return written;
}

CodecStatus FinishJob(PassJob* job, const char* src, const char* dst) {
  const bool written = SettleJob(job);
  return EndPass(*job->codec, job->pass, written, src, dst);
}

void DropJob(PassJob* job) {
  WaitForJob(job);
  job->said.clear();
  CloseQuietly(job->out);
  CloseQuietly(job->in);
  job->in_buffer.reset();
  job->out_buffer.reset();
}

int JobWindow(int cap) {
  // With a cap of 13, 8 threads give 6 jobs and 16 threads give 13.
  const int spare = ThreadsAllowed() - 2;
  if (spare <= 0) return 0;
  return spare < cap ? spare : cap;
}

}  // namespace moxta
