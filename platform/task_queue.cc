// SPDX-License-Identifier: MIT
#include "platform/task_queue.h"

namespace moxta {

// Keeps a first-in, first-out list linked through the tasks themselves, so queueing allocates
// nothing and a task must outlive its stay. With 2 workers awake, both busy, and 4 started, an
// `at_once` task asks for a wake-up.
bool PushTask(TaskQueue& q, WorkerTask* task) {
  task->done.store(false, std::memory_order_relaxed);
  task->next = nullptr;
  if (q.tail) {
    q.tail->next = task;
  } else {
    q.head = task;
  }
  q.tail = task;
  return q.awake == 0 || (task->at_once && q.awake == q.busy && q.awake < q.threads);
}

// The queue must not be empty: `head` is followed unchecked.
WorkerTask* TakeTask(TaskQueue& q, bool* wake) {
  WorkerTask* task = q.head;
  q.head = task->next;
  if (!q.head) q.tail = nullptr;
  *wake = q.head && q.awake < q.threads;
  ++q.busy;
  return task;
}

void EndTask(TaskQueue& q, WorkerTask* task) {
  --q.busy;
  // Release order lets a thread that reads `done` with acquire see what the task wrote.
  task->done.store(true, std::memory_order_release);
}

}  // namespace moxta
