// KezRLE: run-length code with the fixed escape byte 0x00. No header, trailer or
// length; the stream is a sequence of items:
//   v (0x01..0xFF)         one literal byte v
//   00 00                  one byte 0x00
//   00 n (0x01..0xFF) v    n bytes of value v
// The compressor cuts every stretch of equal bytes into runs of at most 255 and
// codes each run alone: a non-zero byte gets a record from three repetitions on,
// the zero byte from two on.
#include "methods/kezrle.h"

#include <string.h>

#include "methods/byteio.h"
#include "platform/file.h"

namespace {

constexpr unsigned char kEscape = 0x00;
constexpr int kMaxRun = 255;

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

// Writes a run of `count` (1..255) bytes of `value`.
void FlushRun(ByteWriter& w, unsigned char value, int count) {
  if (value == kEscape && count == 1) {
    WriteByte(w, kEscape);
    WriteByte(w, kEscape);
  } else if (value != kEscape && count <= 2) {
    WriteByte(w, value);
    if (count == 2) WriteByte(w, value);
  } else {
    WriteByte(w, kEscape);
    WriteByte(w, static_cast<unsigned char>(count));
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
size_t CopyLiterals(ByteWriter& w, const unsigned char* p, size_t i, size_t n) {
  const size_t start = i;
  const uint64_t escapes = kOnes * kEscape;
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
    if (c == kEscape || (c == p[i + 1] && c == p[i + 2])) break;
    ++i;
  }
  PutBytes(w, p + start, i - start);
  return i;
}

}  // namespace

int KezRleCompressStream(FILE* in, FILE* out) {
  ByteReader r(in);
  ByteWriter w(out);
  int pending = -1;  // value of the run being counted, -1 for none
  int count = 0;
  while (HasInput(r)) {
    const unsigned char* p = r.buf;
    const size_t n = r.end;
    size_t i = r.pos;
    while (i < n) {
      if (pending < 0) {
        i = CopyLiterals(w, p, i, n);
        if (i == n) break;
      }
      const unsigned char c = p[i];
      size_t q = i + 1;
      while (q < n && p[q] == c) ++q;
      if (c != pending) {
        if (pending >= 0) FlushRun(w, static_cast<unsigned char>(pending), count);
        pending = c;
        count = 0;
      }
      count += static_cast<int>(q - i);
      while (count > kMaxRun) {
        FlushRun(w, c, kMaxRun);
        count -= kMaxRun;
      }
      i = q;
      if (q < n) {  // the run ends inside the block
        FlushRun(w, c, count);
        pending = -1;
        count = 0;
      }
    }
    r.pos = n;
    if (w.failed) return kKezRleWriteFailed;
  }
  if (pending >= 0) FlushRun(w, static_cast<unsigned char>(pending), count);
  return FlushWriter(w) ? 0 : kKezRleWriteFailed;
}

int KezRleExpandStream(FILE* in, FILE* out) {
  ByteReader r(in);
  ByteWriter w(out);
  int status = 0;
  while (HasInput(r)) {
    const unsigned char* p = r.buf + r.pos;
    const size_t avail = r.end - r.pos;
    const void* hit = memchr(p, kEscape, avail);
    const size_t literals = hit ? static_cast<const unsigned char*>(hit) - p : avail;
    PutBytes(w, p, literals);
    r.pos += literals;
    if (w.failed) return kKezRleWriteFailed;
    if (!hit) continue;
    ++r.pos;  // the escape
    const int n = ReadByte(r);
    if (n < 0) {
      printf("Error: Premature EOF encountered in RLE code\n");
      status = 1;
      break;
    }
    if (n == 0) {
      WriteByte(w, kEscape);
      continue;
    }
    const int v = ReadByte(r);
    if (v < 0) {
      printf("Error: Premature EOF encountered in RLE packet\n");
      status = 1;
      break;
    }
    PutRepeat(w, static_cast<unsigned char>(v), static_cast<size_t>(n));
  }
  return FlushWriter(w) ? status : kKezRleWriteFailed;
}

int16_t KezRleFile(int16_t direction, const char* src, const char* dst) {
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
  int status = direction != 0 ? KezRleCompressStream(in.f, out.f) : KezRleExpandStream(in.f, out.f);
  const bool closed = CloseChecked(out);
  CloseQuietly(in);
  if (status == kKezRleWriteFailed || !closed) {
    printf("Error: Cannot write %s\n", dst);
    return 1;
  }
  return static_cast<int16_t>(status);
}
