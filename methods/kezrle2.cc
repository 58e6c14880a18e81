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
//
// Both passes work on whole reader blocks: stretches of literals that stand for
// themselves are found and copied sixteen bytes at a time, and only the bytes
// around an escape or a run go through the item logic.
#include "methods/kezrle2.h"

#include <stdlib.h>
#include <string.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "methods/byteio.h"
#include "platform/file.h"
#include "platform/livefiles.h"

namespace {

constexpr int kMaxRun = 254;
constexpr int kValues = 256;
// Stdio buffer of each file: 16 KB system calls cost more than the coding itself.
constexpr size_t kStreamBuffer = 65536;
// Room a step may write beyond the bytes it keeps.
constexpr size_t kStep = 16;
// Room for a run of up to 254 bytes written in 16-byte stores.
constexpr size_t kRunRoom = 256;

// True when at least one byte is buffered in `r`, reading the next block if needed.
bool HasInput(ByteReader& r) {
  if (r.pos < r.end) return true;
  if (RefillAndRead(r) < 0) return false;
  --r.pos;  // RefillAndRead took the block's first byte: put it back
  return true;
}

// Makes room for `n` (at most kStep) more bytes in the writer's buffer.
inline unsigned char* Room(ByteWriter& w, size_t n) {
  if (kIoBlock - w.used < n) FlushWriter(w);
  return w.buf + w.used;
}

// Writes `n` (0..254) bytes of value `v`.
inline void PutRun(ByteWriter& w, unsigned char v, size_t n) {
  if (kIoBlock - w.used < kRunRoom) FlushWriter(w);
  unsigned char* o = w.buf + w.used;
#if defined(__SSE2__)
  const __m128i x = _mm_set1_epi8(static_cast<char>(v));
  for (size_t k = 0; k < n; k += kStep) _mm_storeu_si128(reinterpret_cast<__m128i*>(o + k), x);
#else
  memset(o, v, n);
#endif
  w.used += n;
}

// The count byte of a record of `count` bytes: never equal to the escape `e`.
inline unsigned char CountByte(unsigned char e, int count) {
  return static_cast<unsigned char>(count < e ? count : count + 1);
}

// Writes a run of `count` (1..254) bytes of `value` with escape `e`. Chosen without
// branches: in binary files runs are short and their kinds follow no pattern.
inline void FlushRun(ByteWriter& w, unsigned char e, unsigned char value, int count) {
  unsigned char* o = Room(w, 3);
  const bool literal = value != e && count <= 2;
  const bool lone_escape = value == e && count == 1;
  o[0] = literal ? value : e;
  o[1] = literal || lone_escape ? value : CountByte(e, count);
  o[2] = value;
  w.used += literal ? count : lone_escape ? 2 : 3;
}

// The number of bytes equal to p[0] at the start of p[0..15], 16 when all are.
inline size_t ShortRun(const unsigned char* p) {
#if defined(__SSE2__)
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const unsigned same =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(p[0])))));
  const unsigned differ = ~same & 0xFFFFu;
  return differ ? static_cast<size_t>(__builtin_ctz(differ)) : kStep;
#else
  size_t k = 1;
  while (k < kStep && p[k] == p[0]) ++k;
  return k;
#endif
}

// Copies p[i..] to `w` as long as every byte is a literal that stands for itself:
// not the escape and not the start of three equal bytes. Returns where it stopped;
// it leaves the last two bytes of the block to the run logic, which carries runs
// across blocks. Called only where the byte before p[i] differs from p[i] or was
// copied here, so a pair copied as "v v" is exactly what a run of 2 would give.
size_t CopyLiterals(ByteWriter& w, unsigned char e, const unsigned char* p, size_t i,
                    size_t n) {
  const size_t limit = n > 2 ? n - 2 : 0;
#if defined(__SSE2__)
  const __m128i escapes = _mm_set1_epi8(static_cast<char>(e));
  while (i + kStep <= limit) {
    unsigned char* o = Room(w, kStep);
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1));
    const __m128i z = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 2));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), x);
    const __m128i stop = _mm_or_si128(_mm_cmpeq_epi8(x, escapes),
                                      _mm_and_si128(_mm_cmpeq_epi8(x, y), _mm_cmpeq_epi8(x, z)));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(stop));
    if (mask != 0) {
      const unsigned k = static_cast<unsigned>(__builtin_ctz(mask));
      w.used += k;
      return i + k;
    }
    w.used += kStep;
    i += kStep;
  }
#endif
  while (i < limit) {
    const unsigned char c = p[i];
    if (c == e || (c == p[i + 1] && c == p[i + 2])) break;
    *Room(w, 1) = c;
    ++w.used;
    ++i;
  }
  return i;
}

// Copies p[i..n) to `w` up to the first escape `e`; returns its position, or n.
size_t CopyToEscape(ByteWriter& w, unsigned char e, const unsigned char* p, size_t i,
                    size_t n) {
#if defined(__SSE2__)
  const __m128i escapes = _mm_set1_epi8(static_cast<char>(e));
  while (i + kStep <= n) {
    unsigned char* o = Room(w, kStep);
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), x);
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, escapes)));
    if (mask != 0) {
      const unsigned k = static_cast<unsigned>(__builtin_ctz(mask));
      w.used += k;
      return i + k;
    }
    w.used += kStep;
    i += kStep;
  }
#endif
  while (i < n && p[i] != e) {
    *Room(w, 1) = p[i];
    ++w.used;
    ++i;
  }
  return i;
}

// Gives both files large stdio buffers (released after the files are closed).
struct StreamBuffers {
  char* in = static_cast<char*>(malloc(kStreamBuffer));
  char* out = static_cast<char*>(malloc(kStreamBuffer));
  ~StreamBuffers() {
    free(in);
    free(out);
  }
  void Attach(FILE* src, FILE* dst) const {
    if (in) setvbuf(src, in, _IOFBF, kStreamBuffer);
    if (out) setvbuf(dst, out, _IOFBF, kStreamBuffer);
  }
};

}  // namespace

int KezRle2ChooseEscape(FILE* in) {
  // Four sets of counters, added up at the end, so that a long run of one value
  // does not make every count wait for the one before. They are 32 bits and
  // compared as signed: past 2 GiB of one value a count wraps as the format's
  // 32-bit counters do.
  uint32_t* freq = static_cast<uint32_t*>(malloc(4 * kValues * sizeof(uint32_t)));
  if (!freq) {
    printf("Error: Out of memory allocating RLE-2 frequency table\n");
    printf("Warning: Not recoverable from the Error, crashing out\n");
    return -1;
  }
  if (!SeekTo(in, 0, SEEK_SET)) {
    free(freq);
    return -2;
  }
  memset(freq, 0, 4 * kValues * sizeof(uint32_t));
  ByteReader r(in);
  while (HasInput(r)) {
    const unsigned char* p = r.buf;
    size_t i = r.pos;
    for (; i + 4 <= r.end; i += 4) {
      ++freq[p[i]];
      ++freq[kValues + p[i + 1]];
      ++freq[2 * kValues + p[i + 2]];
      ++freq[3 * kValues + p[i + 3]];
    }
    for (; i < r.end; ++i) ++freq[p[i]];
    r.pos = r.end;
  }
  int escape = 0;
  int32_t least = 0;
  for (int v = 0; v < kValues; ++v) {
    const int32_t count = static_cast<int32_t>(freq[v] + freq[kValues + v] +
                                               freq[2 * kValues + v] + freq[3 * kValues + v]);
    if (v == 0 || count < least) {
      least = count;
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
        // A run shorter than 16 that ends inside the block is written at once.
        while (i + kStep < n) {
          const size_t len = ShortRun(p + i);
          if (len == kStep) break;
          FlushRun(w, e, p[i], static_cast<int>(len));
          i = CopyLiterals(w, e, p, i + len, n);
        }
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
  while (HasInput(r)) {
    const unsigned char* p = r.buf;
    const size_t n = r.end;
    size_t i = r.pos;
    // Items that lie wholly inside the block.
    for (;;) {
      i = CopyToEscape(w, e, p, i, n);
      if (i + 2 >= n) break;
      const unsigned char d = p[i + 1];
      const bool lone = d == e;  // E E is one byte E
      PutRun(w, lone ? e : p[i + 2], lone ? 1 : d > e ? d - 1 : d);
      i += lone ? 2 : 3;
    }
    r.pos = i;
    if (w.failed) return kKezRle2WriteFailed;
    if (i == n) continue;
    // An item that may go on in the next block.
    ++r.pos;  // the escape
    const int d = ReadByte(r);
    if (d < 0) {
      printf("Error: Premature EOF encountered in KezRLE-2 code\n");
      return FlushWriter(w) ? 1 : kKezRle2WriteFailed;
    }
    if (d == e) {
      WriteByte(w, e);
      continue;
    }
    const int v = ReadByte(r);
    if (v < 0) {
      printf("Error: Premature EOF encountered in KezRLE-2 packet\n");
      return FlushWriter(w) ? 1 : kKezRle2WriteFailed;
    }
    PutRun(w, static_cast<unsigned char>(v), static_cast<size_t>(d > e ? d - 1 : d));
  }
  return FlushWriter(w) ? 0 : kKezRle2WriteFailed;
}

int16_t KezRle2File(int16_t direction, const char* src, const char* dst) {
  StreamBuffers buffers;  // outlives the files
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
  buffers.Attach(in.f, out.f);
  int status =
      direction != 0 ? KezRle2CompressStream(in.f, out.f) : KezRle2ExpandStream(in.f, out.f);
  const bool closed = CloseChecked(out);
  CloseQuietly(in);
  if (status == kKezRle2NoMemory) {
    if (!FatalErrorsReturn()) EndProcess(1);
    return 1;
  }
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
