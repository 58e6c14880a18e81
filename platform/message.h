// SPDX-License-Identifier: MIT
// The one way the steps below the front end speak: a message is its final
// text, with printf-style slots (%s %c %d %x, with the widths the texts use),
// and the values for the slots; the session's sink decides what becomes of it.
// The programs' sink prints it as the programs always have; the library's
// keeps the last error and hands the rest to the caller's callback, if any.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace moxta {

enum class Channel : uint8_t { kOut, kErr };

// One value of a message. External text (names, comments, archive bytes) is
// marked: shown on a terminal only as text (platform/terminal.h).
struct MessageValue {
  enum class Kind : uint8_t { kText, kExternal, kNumber, kBytes };
  Kind kind = Kind::kText;
  const char* text = "";  // kText, kExternal (up to a zero byte), kBytes (`size`)
  size_t size = 0;
  int64_t number = 0;     // kNumber: %d, %x (32 bits) or %c

  MessageValue(const char* t) : text(t) {}  // NOLINT: values are written as they come
  MessageValue(const std::string& t) : text(t.c_str()) {}  // NOLINT
  MessageValue(int n) : kind(Kind::kNumber), number(n) {}  // NOLINT
  MessageValue(unsigned n) : kind(Kind::kNumber), number(n) {}  // NOLINT
  MessageValue(long n) : kind(Kind::kNumber), number(n) {}  // NOLINT
};

// A name, comment or other text from outside the program, for a %s slot.
inline MessageValue External(const std::string& text) {
  MessageValue v(text);
  v.kind = MessageValue::Kind::kExternal;
  return v;
}
inline MessageValue External(const char* text) {
  MessageValue v(text);
  v.kind = MessageValue::Kind::kExternal;
  return v;
}

// Bytes from outside shown one by one as "%c" would (a comment): for a %s slot.
inline MessageValue ExternalBytes(const std::string& bytes) {
  MessageValue v(bytes);
  v.kind = MessageValue::Kind::kBytes;
  v.size = bytes.size();
  return v;
}

struct Message {
  const char* text;  // the final text with its slots; it also names the message
  const MessageValue* values;
  size_t count;
  Channel channel;
  bool flush;  // the text is a progress text or ends a step: flush the channel after it
};

// Where a session's messages go. No function: they are dropped.
struct MessageSink {
  void (*emit)(void* context, const Message& message) = nullptr;
  void* context = nullptr;
};

// Sends a message to the current session's sink (platform/session.h).
void Emit(const char* text, const MessageValue* values, size_t count, Channel channel, bool flush);

template <typename... Values>
void Say(const char* text, const Values&... values) {
  const MessageValue v[] = {MessageValue(values)..., MessageValue("")};
  Emit(text, v, sizeof...(Values), Channel::kOut, false);
}

// Say, then flush: for a text the user must see before a long step.
template <typename... Values>
void SayNow(const char* text, const Values&... values) {
  const MessageValue v[] = {MessageValue(values)..., MessageValue("")};
  Emit(text, v, sizeof...(Values), Channel::kOut, true);
}

// A message on the error channel.
void SayError(const char* text);

// Asks the sink to flush what it has printed (nothing said).
void FlushMessages();

// The message's text with its values put in. With `shown`, external values are
// made terminal-safe (platform/terminal.h Shown) as the programs show them.
std::string RenderMessage(const Message& message, bool shown);

// The programs' sink: prints each message on standard output (or error), with
// external values terminal-safe, and flushes where the message asks.
MessageSink PrintingSink();

}  // namespace moxta
