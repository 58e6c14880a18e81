// KezRLE-2: run-length code with a chosen escape byte E, the least frequent byte
// value of the input (found by a first pass over it), written as the first byte.
// Then a sequence of items:
//   v (v != E)             one literal byte v
//   E E                    one byte E
//   E c (c != E) v         count(c) bytes of value v; count(c) = c below E, c - 1
//                          above E
// Counts from E upwards are written as count + 1 so that a count byte never
// equals E; a record therefore covers at most 254 bytes. The compressor cuts
// stretches of equal bytes into runs of at most 254 and gives a record to runs of
// three and more (two and more for E itself).
#include "methods/kezrle2.h"

#include <stdlib.h>
#include <string.h>

#include "methods/byteio.h"
#include "platform/file.h"
#include "platform/livefiles.h"

namespace {

constexpr int kMaxRun = 254;
constexpr int kValues = 256;

// True when at least one byte is buffered in `r`, reading the next block if needed.
bool HasInput(ByteReader& r) {
  if (r.pos < r.end) return true;
  if (RefillAndRead(r) < 0) return false;
  --r.pos;  // RefillAndRead took the block's first byte: put it back
  return true;
}

void PutBytes(ByteWriter& w, const unsigned char* p, size_t n) {
  while (n > 0) {
    if (w.used == kIoBlock) FlushWriter(w);
    size_t k = kIoBlock - w.used;
    if (k > n) k = n;
    memcpy(w.buf + w.used, p, k);
    w.used += k;
    p += k;
    n -= k;
  }
}

void PutRepeat(ByteWriter& w, unsigned char v, size_t n) {
  while (n > 0) {
    if (w.used == kIoBlock) FlushWriter(w);
    size_t k = kIoBlock - w.used;
    if (k > n) k = n;
    memset(w.buf + w.used, v, k);
    w.used += k;
    n -= k;
  }
}

// Writes a run of `count` (1..254) bytes of `value` with escape `e`.
void FlushRun(ByteWriter& w, unsigned char e, unsigned char value, int count) {
  if (value == e && count == 1) {
    WriteByte(w, e);
    WriteByte(w, e);
  } else if (value != e && count <= 2) {
    WriteByte(w, value);
    if (count == 2) WriteByte(w, value);
  } else {
    WriteByte(w, e);
    WriteByte(w, static_cast<unsigned char>(count < e ? count : count + 1));
    WriteByte(w, value);
  }
}

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighs = 0x8080808080808080ull;

inline bool HasZeroByte(uint64_t x) { return ((x - kOnes) & ~x & kHighs) != 0; }

// Copies p[i..] to `w` as long as every byte is a literal that stands for itself:
// not the escape and not the start of three equal bytes. Returns where it stopped;
// it leaves the last two bytes of the block for the run logic, which carries runs
// across blocks. Called only where the byte before p[i] differs from p[i] or was
// copied here, so a pair copied as "v v" is exactly what a run of 2 would give.
size_t CopyLiterals(ByteWriter& w, unsigned char e, const unsigned char* p, size_t i,
                    size_t n) {
  const size_t start = i;
  const uint64_t escapes = kOnes * e;
  while (i + 10 <= n) {
    uint64_t x, y, z;
    memcpy(&x, p + i, 8);
    memcpy(&y, p + i + 1, 8);
    memcpy(&z, p + i + 2, 8);
    if (HasZeroByte(x ^ escapes) || HasZeroByte((x ^ y) | (x ^ z))) break;
    i += 8;
  }
  while (i + 2 < n) {
    const unsigned char c = p[i];
    if (c == e || (c == p[i + 1] && c == p[i + 2])) break;
    ++i;
  }
  PutBytes(w, p + start, i - start);
  return i;
}

}  // namespace

int KezRle2ChooseEscape(FILE* in) {
  // The counters are 32 bits, compared as signed: on inputs of 2 GiB and more a
  // counter wraps exactly as the format's own 32-bit counters do.
  uint32_t* freq = static_cast<uint32_t*>(malloc(kValues * sizeof(uint32_t)));
  if (!freq) {
    printf("Error: Out of memory allocating RLE-2 frequency table\n");
    printf("Warning: Not recoverable from the Error, crashing out\n");
    return -1;
  }
  if (!SeekTo(in, 0, SEEK_SET)) {
    free(freq);
    return -2;
  }
  memset(freq, 0, kValues * sizeof(uint32_t));
  ByteReader r(in);
  while (HasInput(r)) {
    for (size_t i = r.pos; i < r.end; ++i) ++freq[r.buf[i]];
    r.pos = r.end;
  }
  int escape = 0;
  int32_t least = static_cast<int32_t>(freq[0]);
  for (int v = 1; v < kValues; ++v) {
    if (static_cast<int32_t>(freq[v]) < least) {
      least = static_cast<int32_t>(freq[v]);
      escape = v;
    }
  }
  free(freq);
  // A source that reads once but does not seek back would otherwise compress to
  // the escape byte alone and report success.
  if (!SeekTo(in, 0, SEEK_SET)) return -2;
  return escape;
}

int KezRle2CompressStream(FILE* in, FILE* out) {
  const int chosen = KezRle2ChooseEscape(in);
  if (chosen == -1) return kKezRle2NoMemory;
  if (chosen < 0) return kKezRle2NoRewind;
  const unsigned char e = static_cast<unsigned char>(chosen);
  ByteReader r(in);
  ByteWriter w(out);
  WriteByte(w, e);
  int pending = -1;  // value of the run being counted, -1 for none
  int count = 0;
  while (HasInput(r)) {
    const unsigned char* p = r.buf;
    const size_t n = r.end;
    size_t i = r.pos;
    while (i < n) {
      if (pending < 0) {
        i = CopyLiterals(w, e, p, i, n);
        if (i == n) break;
      }
      const unsigned char c = p[i];
      size_t q = i + 1;
      while (q < n && p[q] == c) ++q;
      if (c != pending) {
        if (pending >= 0) FlushRun(w, e, static_cast<unsigned char>(pending), count);
        pending = c;
        count = 0;
      }
      count += static_cast<int>(q - i);
      while (count > kMaxRun) {
        FlushRun(w, e, c, kMaxRun);
        count -= kMaxRun;
      }
      i = q;
      if (q < n) {  // the run ends inside the block
        FlushRun(w, e, c, count);
        pending = -1;
        count = 0;
      }
    }
    r.pos = n;
    if (w.failed) return kKezRle2WriteFailed;
  }
  if (pending >= 0) FlushRun(w, e, static_cast<unsigned char>(pending), count);
  return FlushWriter(w) ? 0 : kKezRle2WriteFailed;
}

int KezRle2ExpandStream(FILE* in, FILE* out) {
  ByteReader r(in);
  ByteWriter w(out);
  const int first = ReadByte(r);
  if (first < 0) return 0;
  const unsigned char e = static_cast<unsigned char>(first);
  int status = 0;
  while (HasInput(r)) {
    const unsigned char* p = r.buf + r.pos;
    const size_t avail = r.end - r.pos;
    const void* hit = memchr(p, e, avail);
    const size_t literals = hit ? static_cast<const unsigned char*>(hit) - p : avail;
    PutBytes(w, p, literals);
    r.pos += literals;
    if (w.failed) return kKezRle2WriteFailed;
    if (!hit) continue;
    ++r.pos;  // the escape
    const int d = ReadByte(r);
    if (d < 0) {
      printf("Error: Premature EOF encountered in KezRLE-2 code\n");
      status = 1;
      break;
    }
    if (d == e) {
      WriteByte(w, e);
      continue;
    }
    const int v = ReadByte(r);
    if (v < 0) {
      printf("Error: Premature EOF encountered in KezRLE-2 packet\n");
      status = 1;
      break;
    }
    const int count = d > e ? d - 1 : d;
    PutRepeat(w, static_cast<unsigned char>(v), static_cast<size_t>(count));
  }
  return FlushWriter(w) ? status : kKezRle2WriteFailed;
}

int16_t KezRle2File(int16_t direction, const char* src, const char* dst) {
  OpenFile in(src, "rb");
  if (!in) {
    printf("Error: file %s cannot be opened for read\n", src);
    return 1;
  }
  OpenFile out(dst, "wb");
  if (!out) {
    printf("Error: file %s cannot be opened for write\n", dst);
    return 1;
  }
  int status =
      direction != 0 ? KezRle2CompressStream(in.f, out.f) : KezRle2ExpandStream(in.f, out.f);
  const bool closed = CloseChecked(out);
  CloseQuietly(in);
  if (status == kKezRle2NoMemory) EndProcess(1);
  if (status == kKezRle2NoRewind) {
    printf("Error: file %s cannot be opened for read\n", src);
    return 1;
  }
  if (status == kKezRle2WriteFailed || !closed) {
    printf("Error: Cannot write %s\n", dst);
    return 1;
  }
  return static_cast<int16_t>(status);
}
