// SPDX-License-Identifier: MIT
// A mutex-guarded queue of tasks, workers that sleep on a condition while it
// is empty (POSIX threads; workers_win32.cc is the Windows side), and one
// condition that wakes the waiters whenever a task ends. Waking a sleeping
// thread costs a system call (tens of microseconds in a virtual machine), so
// the queuing thread wakes a worker only when none is awake; a worker that
// takes a task and leaves more behind wakes the next one. Every wake-up comes
// after the lock is let go.
#include "platform/workers.h"

#include <pthread.h>
#include <stdlib.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>

#include "platform/numbers.h"

namespace moxta {

namespace {

struct Pool {
  std::mutex lock;
  std::condition_variable work;      // a task was queued
  std::condition_variable finished;  // a task ended
  WorkerTask* head = nullptr;
  WorkerTask* tail = nullptr;
  int threads = -1;  // workers started; -1 before the first task
  int awake = 0;     // workers not sleeping
  int busy = 0;      // workers running a task
};

Pool& ThePool() {
  // Never destroyed: detached workers may still wait on it while the process ends.
  static Pool* pool = new Pool;
  return *pool;
}

constexpr size_t kWorkerStack = size_t{1} << 20;

void* WorkerLoop(void* arg) {
  Pool* pool = static_cast<Pool*>(arg);
  std::unique_lock<std::mutex> hold(pool->lock);
  ++pool->awake;
  for (;;) {
    while (!pool->head) {
      --pool->awake;
      pool->work.wait(hold);
      ++pool->awake;
    }
    WorkerTask* task = pool->head;
    pool->head = task->next;
    if (!pool->head) pool->tail = nullptr;
    const bool wake = pool->head && pool->awake < pool->threads;
    ++pool->busy;
    hold.unlock();
    // Woken after the lock is let go, a thread finds it free instead of
    // sleeping once more until this one lets go of it.
    if (wake) pool->work.notify_one();
    task->run(task);
    hold.lock();
    --pool->busy;
    task->done.store(true, std::memory_order_release);
    hold.unlock();
    pool->finished.notify_all();
    hold.lock();
  }
}

// Starts the workers on first use (as many as can be started); call with the
// lock held.
int StartWorkers(Pool& pool) {
  if (pool.threads >= 0) return pool.threads;
  pool.threads = 0;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return 0;
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_attr_setstacksize(&attr, kWorkerStack);
  const int wanted = ThreadsAllowed() - 1;
  for (int i = 0; i < wanted; ++i) {
    pthread_t id;
    if (pthread_create(&id, &attr, WorkerLoop, &pool) != 0) break;
    ++pool.threads;
  }
  pthread_attr_destroy(&attr);
  return pool.threads;
}

}  // namespace

int ThreadsAllowed() {
  static const int allowed =
      ThreadCount(getenv("MOXTA_THREADS"), sysconf(_SC_NPROCESSORS_ONLN));
  return allowed;
}

bool QueueTask(WorkerTask* task) {
  Pool& pool = ThePool();
  bool wake;
  {
    std::lock_guard<std::mutex> hold(pool.lock);
    if (StartWorkers(pool) == 0) return false;
    task->done.store(false, std::memory_order_relaxed);
    task->next = nullptr;
    if (pool.tail) {
      pool.tail->next = task;
    } else {
      pool.head = task;
    }
    pool.tail = task;
    wake = pool.awake == 0 ||
           (task->at_once && pool.awake == pool.busy && pool.awake < pool.threads);
  }
  if (wake) pool.work.notify_one();
  return true;
}

void WaitForTask(WorkerTask& task) {
  if (TaskDone(task)) return;
  Pool& pool = ThePool();
  std::unique_lock<std::mutex> hold(pool.lock);
  while (!task.done.load(std::memory_order_acquire)) pool.finished.wait(hold);
}

}  // namespace moxta

