// SPDX-License-Identifier: MIT
// One persistent pool of worker threads per process, for codecs that split their
// work. The pool starts with the first task and its threads live until the
// process ends; tasks run in the order they were queued.
#pragma once

#include <atomic>

namespace moxta {

// A unit of work: run(task) is called on a worker thread. The caller owns the
// task and must not reuse or free it before WaitForTask has returned.
struct WorkerTask {
  void (*run)(WorkerTask* task) = nullptr;
  std::atomic<bool> done{true};
  // A task that must not wait for a busy worker to come free (a long one the
  // caller waits for): when no awake worker is free, a sleeping one is woken.
  bool at_once = false;
  WorkerTask* next = nullptr;  // queue link, the pool's own
};

// Threads a codec may use in all, the calling one included: MOXTA_THREADS when it
// is set to a number from 1 on (1 = the calling thread alone), else the number of
// processors online. Read once.
int ThreadsAllowed();

// Queues `task` for a worker. Returns false (nothing queued) when there are no
// workers: ThreadsAllowed() is 1, or the pool's threads can't be started.
bool QueueTask(WorkerTask* task);

// Whether `task` has finished (it may be read from any thread).
inline bool TaskDone(const WorkerTask& task) { return task.done.load(std::memory_order_acquire); }

// Waits until `task`, queued before, has finished.
void WaitForTask(WorkerTask& task);

}  // namespace moxta
