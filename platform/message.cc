// SPDX-License-Identifier: MIT
#include "platform/message.h"

#include <stdio.h>
#include <string.h>

#include "platform/session.h"
#include "platform/terminal.h"

namespace moxta {

namespace {

// Renders one slot: `directive` is "%", its flags and width, and the conversion.
void PutSlot(std::string* out, const std::string& directive, const MessageValue& v,
             bool shown) {
  const char conversion = directive.back();
  if (conversion == 's') {
    // Appended by size, so zero bytes inside survive; the slot's flags and width are not applied
    // here.
    if (v.kind == MessageValue::Kind::kBytes) {
      std::string bytes(v.text, v.size);
      *out += shown ? Shown(bytes) : bytes;
      return;
    }
    std::string text = v.kind == MessageValue::Kind::kNumber ? std::to_string(v.number) : v.text;
    if (shown && v.kind == MessageValue::Kind::kExternal) text = Shown(text);
    // The first pass only measures: "%-5s" with "ab" gives 5, so piece gets 6 bytes for the
    // terminator and is then cut back to 5.
    int n = snprintf(nullptr, 0, directive.c_str(), text.c_str());
    std::string piece(static_cast<size_t>(n > 0 ? n : 0) + 1, '\0');
    snprintf(&piece[0], piece.size(), directive.c_str(), text.c_str());
    piece.resize(piece.size() - 1);
    *out += piece;
    return;
  }
  char piece[64];
  if (conversion == 'c') {
    snprintf(piece, sizeof piece, directive.c_str(), static_cast<int>(v.number));
  } else if (conversion == 'x') {
    // The cast gives the variadic call the 32-bit type %x expects; the 64-bit number keeps only
    // its low 32 bits.
    snprintf(piece, sizeof piece, directive.c_str(), static_cast<unsigned>(v.number));
  } else {
    snprintf(piece, sizeof piece, directive.c_str(), static_cast<int>(v.number));
  }
  *out += piece;
}

void Print(void*, const Message& m) {
  FILE* f = m.channel == Channel::kErr ? stderr : stdout;
  if (m.count == 0) {
    // Without values the text is not parsed, so "%%" would print as two signs, just as
    // RenderMessage returns it.
    fputs(m.text, f);  // most texts have no slot: straight out
  } else {
    std::string text = RenderMessage(m, true);
    fwrite(text.data(), 1, text.size(), f);
  }
  if (m.flush) fflush(f);
}

}  // namespace

void Emit(const char* text, const MessageValue* values, size_t count, Channel channel, bool flush) {
  const MessageSink& sink = CurrentSession().sink;
  if (!sink.emit) return;
  // The message only borrows text and values, which for Say live on the caller's stack: a sink
  // that keeps a message must copy or render it before returning.
  sink.emit(sink.context, Message{text, values, count, channel, flush});
}

void SayError(const char* text) { Emit(text, nullptr, 0, Channel::kErr, false); }

void FlushMessages() { Emit("", nullptr, 0, Channel::kOut, true); }

std::string RenderMessage(const Message& m, bool shown) {
  if (m.count == 0) return m.text;
  std::string out;
  size_t next = 0;
  for (const char* p = m.text; *p; ++p) {
    if (*p != '%') {
      out += *p;
      continue;
    }
    if (p[1] == '%') {
      out += '%';
      ++p;
      continue;
    }
    // From "%-5s", start stays on '%' and p stops on 's', giving the whole directive; the loop's
    // own ++p then steps past it.
    const char* start = p++;
    while (*p && strchr("-0123456789", *p)) ++p;
    // A text that ends inside a slot loses that unfinished slot.
    if (!*p) break;
    std::string directive(start, static_cast<size_t>(p - start + 1));
    // A slot with no value left renders as nothing, and surplus values are ignored.
    if (next < m.count) PutSlot(&out, directive, m.values[next++], shown);
  }
  return out;
}

MessageSink PrintingSink() {
  MessageSink sink;
  sink.emit = Print;
  return sink;
}

}  // namespace moxta
