// SPDX-License-Identifier: MIT
// The pool's queue of tasks and its count of workers, kept alike by the POSIX
// and the Windows pool (workers.cc, workers_win32.cc): each guards it with a
// lock of its own and wakes its threads with its own conditions, as these
// functions tell it to. Call them with that lock held.
#pragma once

#include "platform/workers.h"

namespace moxta {

struct TaskQueue {
  WorkerTask* head = nullptr;
  WorkerTask* tail = nullptr;
  int threads = -1;  // workers started; -1 before the first task
  int awake = 0;     // workers not sleeping
  int busy = 0;      // workers running a task
};

// Queues `task` (not done from now on). Returns whether a sleeping worker is to
// be woken for it: none is awake, or it must not wait for a busy one.
bool PushTask(TaskQueue& q, WorkerTask* task);

// Takes the first task, which the caller then runs (counted busy until
// EndTask); sets *wake when more are left that a sleeping worker may take.
WorkerTask* TakeTask(TaskQueue& q, bool* wake);

// Counts `task` over and marks it done.
void EndTask(TaskQueue& q, WorkerTask* task);

}  // namespace moxta
