// SPDX-License-Identifier: MIT
#include "platform/workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

using namespace moxta;

namespace {

struct CountTask {
  WorkerTask task;
  int* slot;
  std::atomic<int>* total;
};

void RunCount(WorkerTask* w) {
  CountTask* t = reinterpret_cast<CountTask*>(w);
  ++*t->slot;
  t->total->fetch_add(1);
}

TEST(Workers, EveryTaskRunsOnceAndIsWaitedFor) {
  // Rounds of tasks on the same records, as a codec reuses its task slots: each
  // runs exactly once per round, and waiting sees what it wrote.
  constexpr int kTasks = 64;
  std::vector<CountTask> tasks(kTasks);
  std::vector<int> runs(kTasks, 0);
  std::atomic<int> total{0};
  for (int round = 1; round <= 20; ++round) {
    for (int i = 0; i < kTasks; ++i) {
      tasks[i].task.run = RunCount;
      tasks[i].slot = &runs[i];
      tasks[i].total = &total;
      if (!QueueTask(&tasks[i].task)) RunCount(&tasks[i].task);  // a single thread
    }
    for (int i = 0; i < kTasks; ++i) {
      WaitForTask(tasks[i].task);
      EXPECT_TRUE(TaskDone(tasks[i].task));
      EXPECT_EQ(runs[i], round);
    }
  }
  EXPECT_EQ(total.load(), 20 * kTasks);
  EXPECT_GE(ThreadsAllowed(), 1);
}

}  // namespace
