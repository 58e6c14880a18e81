// SPDX-License-Identifier: MIT
// The two halves of an expansion on two threads: the calling thread decodes the
// stream into items (literals and copies) and a worker rebuilds the output from
// them, block after block, in order. The decoding is the part that can't be
// hurried; the worker takes the copying and writing off it.
#pragma once

#include <stdio.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/workers.h"

namespace moxta {

// Source bytes from which an expansion hands its output to a worker.
constexpr int64_t kPipeFrom = int64_t{1} << 20;

// True when `src` is a regular file with at least kPipeFrom bytes from its
// current position on, and more than one thread is allowed.
bool PipePays(FILE* src);

// An item: the low 8 bits a copy's length (0 for a literal), the rest the
// literal byte or how far back the copy starts.
inline uint32_t LiteralItem(unsigned byte) { return byte << 8; }
inline uint32_t CopyItem(unsigned length, unsigned back) { return (back << 8) | length; }

// Rebuilds the output from `count` items, in order, on a worker. Returns
// `count`, or the index of the item with which the output failed (the items
// after it are dropped).
using ApplyItems = size_t (*)(void* output, const uint32_t* items, size_t count);

constexpr uint64_t kNoItem = UINT64_MAX;

constexpr size_t kPipeBlock = 8192;  // items handed over at once
constexpr uint64_t kPipeSlots = 16;

struct ItemPipe {
  WorkerTask task;  // first: the pool hands back its address
  ApplyItems apply = nullptr;
  void* output = nullptr;
  uint32_t* items = nullptr;  // [kPipeSlots * kPipeBlock]
  size_t count[kPipeSlots] = {};
  std::atomic<uint64_t> published{0};  // blocks handed over
  std::atomic<uint64_t> applied{0};    // blocks the worker is done with
  std::atomic<bool> failed{false};     // the output failed,
  uint64_t failed_item = kNoItem;      // with this item (counted from 0)
  // The calling thread's block being filled:
  uint32_t* block = nullptr;
  size_t used = 0;
};

// A pipe to `apply` on `output`; nullptr when memory is short.
ItemPipe* OpenItemPipe(ApplyItems apply, void* output);

// Hands the filled block over and starts the next one (waiting while every
// slot is taken).
void HandOverItems(ItemPipe* p);

inline void PutItem(ItemPipe* p, uint32_t item) {
  if (p->used == kPipeBlock) HandOverItems(p);
  p->block[p->used++] = item;
}

// Whether the output has failed so far (the decoding may stop).
inline bool PipeFailed(const ItemPipe* p) { return p->failed.load(std::memory_order_relaxed); }

// Hands over what is left, waits until every item is applied and frees the
// pipe. Returns the number of the item with which the output failed, or
// kNoItem.
uint64_t CloseItemPipe(ItemPipe* p);

}  // namespace moxta
