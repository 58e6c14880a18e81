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
#include "platform/task_queue.h"

namespace moxta {

namespace {

struct Pool {
  std::mutex lock;
  std::condition_variable work;      // a task was queued
  std::condition_variable finished;  // a task ended
  TaskQueue q;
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
  ++pool->q.awake;
  for (;;) {
    while (!pool->q.head) {
      --pool->q.awake;
      pool->work.wait(hold);
      ++pool->q.awake;
    }
    bool wake;
    WorkerTask* task = TakeTask(pool->q, &wake);
    hold.unlock();
    // Woken after the lock is let go, a thread finds it free instead of
    // sleeping once more until this one lets go of it.
    if (wake) pool->work.notify_one();
    task->run(task);
    hold.lock();
    EndTask(pool->q, task);
    hold.unlock();
    pool->finished.notify_all();
    hold.lock();
  }
}

// Starts the workers on first use (as many as can be started); call with the
// lock held.
int StartWorkers(Pool& pool) {
  if (pool.q.threads >= 0) return pool.q.threads;
  pool.q.threads = 0;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return 0;
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_attr_setstacksize(&attr, kWorkerStack);
  const int wanted = ThreadsAllowed() - 1;
  for (int i = 0; i < wanted; ++i) {
    pthread_t id;
    if (pthread_create(&id, &attr, WorkerLoop, &pool) != 0) break;
    ++pool.q.threads;
  }
  pthread_attr_destroy(&attr);
  return pool.q.threads;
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
    wake = PushTask(pool.q, task);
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

