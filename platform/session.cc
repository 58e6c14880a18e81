// SPDX-License-Identifier: MIT
#include "platform/session.h"

#include <stdlib.h>

namespace moxta {

namespace {

// Finds the session a thread works in. Open SessionScope objects form a stack through `previous`,
// with `bound` as its top, so they must end in reverse order and on the thread that opened them.
thread_local Session* bound = nullptr;

}  // namespace

Session::~Session() {
  for (void*& state : codec_state) {
    free(state);
    state = nullptr;
  }
}

Session& CurrentSession() {
  if (bound) return *bound;
  thread_local Session fallback;
  return fallback;
}

SessionScope::SessionScope(Session& session) : previous(bound) { bound = &session; }

SessionScope::~SessionScope() { bound = previous; }

void* CodecState(Session& session, int slot, size_t size) {
  if (slot < 0 || slot >= kCodecStates) return nullptr;
  void*& state = session.codec_state[slot];
  // `size` counts only when the block is made; later calls return that block whatever they pass.
  if (!state) state = calloc(1, size);
  return state;
}

}  // namespace moxta
