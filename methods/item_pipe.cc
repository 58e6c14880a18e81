// SPDX-License-Identifier: MIT
// The worker's task applies the blocks handed over and ends when it has caught
// up; the calling thread starts it again once half the slots wait (waking a
// worker costs a system call, so not for every block) or when it needs a slot.
// No task ever waits for anything.
#include "methods/item_pipe.h"

#include <stdlib.h>

#include <new>

#include "platform/file.h"

namespace moxta {

namespace {

constexpr uint64_t kBacklog = kPipeSlots / 2;

void RunPipe(WorkerTask* w) {
  ItemPipe* p = reinterpret_cast<ItemPipe*>(w);
  for (;;) {
    const uint64_t a = p->applied.load(std::memory_order_relaxed);
    if (a >= p->published.load(std::memory_order_acquire)) return;
    const uint64_t slot = a % kPipeSlots;
    if (!p->failed.load(std::memory_order_relaxed)) {
      const size_t done = p->apply(p->output, p->items + slot * kPipeBlock, p->count[slot]);
      if (done < p->count[slot]) {
        p->failed_item = a * kPipeBlock + done;
        p->failed.store(true, std::memory_order_relaxed);
      }
    }
    p->applied.store(a + 1, std::memory_order_release);
  }
}

// Starts the worker's task unless it is running. (One that is just ending may
// miss the newest block; it is started again later.)
void Kick(ItemPipe* p) {
  if (TaskDone(p->task) &&
      p->applied.load(std::memory_order_acquire) < p->published.load(std::memory_order_relaxed)) {
    if (!QueueTask(&p->task)) RunPipe(&p->task);
  }
}

// Waits until no more than `waiting` blocks wait to be applied.
void WaitForApplied(ItemPipe* p, uint64_t waiting) {
  const uint64_t published = p->published.load(std::memory_order_relaxed);
  while (published - p->applied.load(std::memory_order_acquire) > waiting) {
    Kick(p);
    WaitForTask(p->task);
  }
}

void Publish(ItemPipe* p) {
  const uint64_t b = p->published.load(std::memory_order_relaxed);
  p->count[b % kPipeSlots] = p->used;
  p->published.store(b + 1, std::memory_order_release);
}

}  // namespace

bool PipePays(FILE* in) {
  return ThreadsAllowed() >= 2 && LargeRegularFile(in, kPipeFrom);
}

ItemPipe* OpenItemPipe(ApplyItems apply, void* output) {
  ItemPipe* p = new (std::nothrow) ItemPipe;
  if (!p) return nullptr;
  p->items = static_cast<uint32_t*>(malloc(kPipeSlots * kPipeBlock * sizeof(uint32_t)));
  if (!p->items) {
    delete p;
    return nullptr;
  }
  p->task.run = RunPipe;
  p->task.at_once = true;
  p->apply = apply;
  p->output = output;
  p->block = p->items;
  return p;
}

void HandOverItems(ItemPipe* p) {
  Publish(p);
  const uint64_t published = p->published.load(std::memory_order_relaxed);
  if (published - p->applied.load(std::memory_order_acquire) >= kBacklog) Kick(p);
  WaitForApplied(p, kPipeSlots - 1);  // the next block's slot is free
  p->block = p->items + (published % kPipeSlots) * kPipeBlock;
  p->used = 0;
}

uint64_t CloseItemPipe(ItemPipe* p) {
  if (p->used > 0) Publish(p);
  WaitForApplied(p, 0);
  const uint64_t failed_item = p->failed_item;
  free(p->items);
  delete p;
  return failed_item;
}

}  // namespace moxta
