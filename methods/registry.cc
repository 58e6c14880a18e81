// SPDX-License-Identifier: MIT
#include "methods/registry.h"

#include <stdio.h>
#include <stdlib.h>

#include "methods/kezrle.h"
#include "methods/kezrle2.h"
#include "methods/lzhuf.h"
#include "methods/parallel_runs.h"
#include "methods/sixpack.h"
#include "methods/sixpack_match.h"
#include "platform/file.h"
#include "platform/progress.h"
#include "platform/session.h"
#include "platform/message.h"

namespace moxta {

namespace {

// Stdio buffer of each file for the run-length codecs: 16 KB system calls cost
// more than their coding itself.
constexpr size_t kRunLengthBuffer = 65536;

// Looked up by id through FindCodec. The null passes of id -1 make RunMethod and RunMethodFrom
// refuse it, while its tag and name can still be looked up. Tags are padded to nine characters,
// and a null finish selects StandardFinish.
const CodecEntry kCodecs[] = {
    {-1, "-SOLID  -", "No compression (Solid)", nullptr, nullptr, 0, false, 0, nullptr, 0},
    {0, "-SIXPACK-", "SixPack, by Orvel, mods. Brisco", SixPackCompressStream,
     SixPackExpandStream, 0, false, 0, SixPackFinish, kSixPackSplitsFrom},
    {1, "-LZHUF  -", "LZHuf, by Tamblin, mods. by Brisco", LzhufCompressStream,
     LzhufExpandStream, kLzhufStateSize, false, 0, LzhufFinish, 0},
    {2, "-KEZRLE -", "KezRLE, by Brisco / Quanter", KezRleCompressStream, KezRleExpandStream,
     0, true, kRunLengthBuffer, nullptr, kRunLengthSplitsFrom},
    {3, "-KEZRLE2-", "KezRLE-2, by Brisco / Quanter", KezRle2CompressStream,
     KezRle2ExpandStream, 0, true, kRunLengthBuffer, nullptr, kRunLengthSplitsFrom},
};

// Stdio buffers of both files, released after the files are closed.
struct StreamBuffers {
  // Stays null when the size is 0 or malloc fails; Attach then leaves that stream its own
  // buffering, so lack of memory here is no error.
  char* in = nullptr;
  char* out = nullptr;
  explicit StreamBuffers(size_t size) {
    if (size == 0) return;
    in = static_cast<char*>(malloc(size));
    out = static_cast<char*>(malloc(size));
  }
  ~StreamBuffers() {
    free(in);
    free(out);
  }
  void Attach(FILE* src, FILE* dst, size_t size) const {
    if (in) setvbuf(src, in, _IOFBF, size);
    if (out) setvbuf(dst, out, _IOFBF, size);
  }
};

// Gives 0 for a source that can't be opened: it is only a progress total, and RunCodec meets and
// reports the failure itself.
int64_t SourceLength(const char* src) {
  OpenFile f(src, "rb");
  return f ? FileLengthOf(f.f) : 0;
}

// Runs the codec from the open `in` (its name `src`, for the lines) into file `dst`.
CodecStatus RunCodecFrom(const CodecEntry& codec, MethodDirection direction, FILE* in,
                         const char* src, const char* dst, const StreamBuffers& buffers) {
  // Opening truncates an existing `dst`, so this comes after the source is known to be open. The
  // early returns below bypass the codec's finish.
  OpenFile out(dst, "wb");
  if (!out) {
    if (codec.says_open_failure) {
      Say("Error: file %s cannot be opened for write\n", External(dst));
    }
    return CodecStatus::kFailed;
  }
  buffers.Attach(in, out.f, codec.io_buffer);
  CodecCall call = CallFor(codec.id);
  if (codec.state_size != 0 && call.state == nullptr) return CodecStatus::kFailed;
  CodecStatus pass =
      (direction != MethodDirection::kExpand ? codec.compress : codec.expand)(call, in, out.f);
  // Buffered bytes may reach the file only at the close, so a full disk can first show here; the
  // finish therefore gets this result beside the pass's own.
  bool written = CloseChecked(out);
  return (codec.finish ? codec.finish : StandardFinish)(pass, written, src, dst);
}

CodecStatus RunCodec(const CodecEntry& codec, MethodDirection direction, const char* src,
                     const char* dst) {
  // Locals are destroyed in reverse order: declared below `in`, the buffers would be freed while
  // the stream still used them.
  StreamBuffers buffers(codec.io_buffer);  // outlives the files
  OpenFile in(src, "rb");
  if (!in) {
    if (codec.says_open_failure) {
      Say("Error: file %s cannot be opened for read\n", External(src));
    }
    return CodecStatus::kFailed;
  }
  return RunCodecFrom(codec, direction, in.f, src, dst, buffers);
}

}  // namespace

// The order of the tests sets what is reported: lack of memory wins, without a message, even over
// a failed close. A pass that ended kOk still fails when `written` is false, and any status not
// named here becomes kFailed silently.
CodecStatus StandardFinish(CodecStatus pass, bool written, const char* src, const char* dst) {
  if (pass == CodecStatus::kNoMemory) return CodecStatus::kFatal;
  if (pass == CodecStatus::kNoRewind) {
    Say("Error: file %s cannot be opened for read\n", External(src));
    return CodecStatus::kFailed;
  }
  if (pass == CodecStatus::kWriteFailed || !written) {
    Say("Error: Cannot write %s\n", External(dst));
    return CodecStatus::kFailed;
  }
  return pass == CodecStatus::kOk ? CodecStatus::kOk : CodecStatus::kFailed;
}

// A null state is an error only for a codec with a nonzero state_size, which is why RunCodecFrom
// tests both.
CodecCall CallFor(MethodId id) {
  CodecCall call;
  const CodecEntry* codec = FindCodec(id);
  if (codec && codec->state_size != 0) {
    call.state = CodecState(CurrentSession(), codec->id, codec->state_size);
  }
  return call;
}

// The result points into the static table, so it stays valid and is not freed. Non-null doesn't
// mean the method can run: id -1 is found too.
const CodecEntry* FindCodec(MethodId id) {
  for (const CodecEntry& c : kCodecs) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

const char* MethodTag(MethodId id) {
  const CodecEntry* c = FindCodec(id);
  return c ? c->tag : "-UNKNOWN-";
}

const char* MethodLongName(MethodId id) {
  const CodecEntry* c = FindCodec(id);
  return c ? c->long_name : nullptr;
}

// Passing a null pointer to %s is undefined, so an unknown id gets printable text instead.
const char* MethodNameForMessage(MethodId id) {
  const char* name = MethodLongName(id);
  return name ? name : "(null)";
}

// Only the low 16 bits count: 65538 (0x10002) gives method 2. Going through unsigned drops the
// upper half of negative fields as well.
MethodId MethodFromField(int32_t field) {
  return static_cast<MethodId>(static_cast<uint16_t>(static_cast<uint32_t>(field) & 0xFFFFu));
}

CodecStatus RunMethod(MethodId id, MethodDirection direction, const char* src, const char* dst) {
  const CodecEntry* codec = FindCodec(id);
  if (codec == nullptr || codec->compress == nullptr) return CodecStatus::kFailed;
  // Measuring opens the source an extra time, so it is done only when progress is shown.
  ProgressBegin(ProgressShown() ? SourceLength(src) : 0);
  CodecStatus status = RunCodec(*codec, direction, src, dst);
  ProgressEnd();
  return status;
}

// `length` serves only as the progress total; the codec reads `in` itself, and `src` is just a
// name for messages and the finish.
CodecStatus RunMethodFrom(MethodId id, MethodDirection direction, FILE* in, int64_t length,
                          const char* src, const char* dst) {
  const CodecEntry* codec = FindCodec(id);
  if (codec == nullptr || codec->compress == nullptr) return CodecStatus::kFailed;
  StreamBuffers buffers(codec->io_buffer);  // outlives the files
  ProgressBegin(length);
  CodecStatus status = RunCodecFrom(*codec, direction, in, src, dst, buffers);
  ProgressEnd();
  return status;
}

}  // namespace moxta
