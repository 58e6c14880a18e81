#include "methods/registry.h"

#include "methods/kezrle.h"
#include "methods/kezrle2.h"
#include "methods/lzhuf.h"
#include "methods/sixpack.h"
#include "platform/file.h"
#include "platform/progress.h"

namespace {

struct MethodEntry {
  MethodId id;
  const char* tag;
  const char* long_name;
};

const MethodEntry kMethods[] = {
    {-1, "-SOLID  -", "No compression (Solid)"},
    {0, "-SIXPACK-", "SixPack, by Orvel, mods. Brisco"},
    {1, "-LZHUF  -", "LZHuf, by Tamblin, mods. by Brisco"},
    {2, "-KEZRLE -", "KezRLE, by Brisco / Quanter"},
    {3, "-KEZRLE2-", "KezRLE-2, by Brisco / Quanter"},
};

const MethodEntry* Find(MethodId id) {
  for (const MethodEntry& m : kMethods) {
    if (m.id == id) return &m;
  }
  return nullptr;
}

}  // namespace

const char* MethodTag(MethodId id) {
  const MethodEntry* m = Find(id);
  return m ? m->tag : "-UNKNOWN-";
}

const char* MethodLongName(MethodId id) {
  const MethodEntry* m = Find(id);
  return m ? m->long_name : nullptr;
}

const char* MethodNameForMessage(MethodId id) {
  const char* name = MethodLongName(id);
  return name ? name : "(null)";
}

MethodId MethodFromField(int32_t field) {
  return static_cast<MethodId>(static_cast<uint16_t>(static_cast<uint32_t>(field) & 0xFFFFu));
}

namespace {

int RunCodec(MethodId id, int16_t dir, const char* src, const char* dst) {
  switch (id) {
    case 0: return SixPackFile(dir, src, dst);
    case 1: return LzhufFile(dir, src, dst);
    case 2: return KezRleFile(dir, src, dst);
    case 3: return KezRle2File(dir, src, dst);
    default: return 1;
  }
}

int64_t SourceLength(const char* src) {
  OpenFile f(src, "rb");
  return f ? FileLengthOf(f.f) : 0;
}

}  // namespace

int RunMethod(MethodId id, int direction, const char* src, const char* dst) {
  if (MethodLongName(id) == nullptr || id < 0) return 1;
  ProgressBegin(ProgressShown() ? SourceLength(src) : 0);
  int status = RunCodec(id, static_cast<int16_t>(direction), src, dst);
  ProgressEnd();
  return status;
}
