// SPDX-License-Identifier: MIT
// The Windows side of the pool: the same queue and wake-up rules as the POSIX
// one (workers.cc), over a critical section, condition variables and threads
// of the system's own.
#include <stdlib.h>

#include "platform/numbers.h"
#include "platform/task_queue.h"
#include "platform/win32.h"
#include "platform/workers.h"

namespace moxta {

namespace {

struct Pool {
  CRITICAL_SECTION lock;
  CONDITION_VARIABLE work;      // a task was queued
  CONDITION_VARIABLE finished;  // a task ended
  TaskQueue q;
};

Pool& ThePool() {
  // Never destroyed: workers may still wait on it while the process ends.
  static Pool* pool = [] {
    Pool* p = new Pool;
    InitializeCriticalSection(&p->lock);
    InitializeConditionVariable(&p->work);
    InitializeConditionVariable(&p->finished);
    return p;
  }();
  return *pool;
}

constexpr SIZE_T kWorkerStack = SIZE_T{1} << 20;

DWORD WINAPI WorkerLoop(void* arg) {
  Pool* pool = static_cast<Pool*>(arg);
  EnterCriticalSection(&pool->lock);
  ++pool->q.awake;
  for (;;) {
    while (!pool->q.head) {
      --pool->q.awake;
      SleepConditionVariableCS(&pool->work, &pool->lock, INFINITE);
      ++pool->q.awake;
    }
    bool wake;
    WorkerTask* task = TakeTask(pool->q, &wake);
    LeaveCriticalSection(&pool->lock);
    // Woken after the lock is let go, as on POSIX systems.
    if (wake) WakeConditionVariable(&pool->work);
    task->run(task);
    EnterCriticalSection(&pool->lock);
    EndTask(pool->q, task);
    LeaveCriticalSection(&pool->lock);
    WakeAllConditionVariable(&pool->finished);
    EnterCriticalSection(&pool->lock);
  }
}

// Starts the workers on first use (as many as can be started); call with the
// lock held.
int StartWorkers(Pool& pool) {
  if (pool.q.threads >= 0) return pool.q.threads;
  pool.q.threads = 0;
  const int wanted = ThreadsAllowed() - 1;
  for (int i = 0; i < wanted; ++i) {
    HANDLE h = CreateThread(nullptr, kWorkerStack, WorkerLoop, &pool,
                            STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (!h) break;
    CloseHandle(h);
    ++pool.q.threads;
  }
  return pool.q.threads;
}

}  // namespace

int ThreadsAllowed() {
  static const int allowed = ThreadCount(
      getenv("MOXTA_THREADS"), static_cast<long>(GetActiveProcessorCount(ALL_PROCESSOR_GROUPS)));
  return allowed;
}

bool QueueTask(WorkerTask* task) {
  Pool& pool = ThePool();
  EnterCriticalSection(&pool.lock);
  if (StartWorkers(pool) == 0) {
    LeaveCriticalSection(&pool.lock);
    return false;
  }
  const bool wake = PushTask(pool.q, task);
  LeaveCriticalSection(&pool.lock);
  if (wake) WakeConditionVariable(&pool.work);
  return true;
}

void WaitForTask(WorkerTask& task) {
  if (TaskDone(task)) return;
  Pool& pool = ThePool();
  EnterCriticalSection(&pool.lock);
  while (!task.done.load(std::memory_order_acquire)) {
    SleepConditionVariableCS(&pool.finished, &pool.lock, INFINITE);
  }
  LeaveCriticalSection(&pool.lock);
}

}  // namespace moxta
