// SPDX-License-Identifier: MIT
// Both passes work on whole reader blocks: stretches of literals that stand for
// themselves are found and copied sixteen bytes at a time, and only the bytes
// around an escape or a run go through the item logic.
#include "methods/runlength.h"
#include "platform/message.h"

#include <stdlib.h>
#include <string.h>
#if defined(__SSE2__)
#include <emmintrin.h>

namespace moxta {
#endif

namespace {

// Width of a window: literals are scanned and stored sixteen bytes at a time.
constexpr size_t kStep = 16;
// Room for a run of up to 255 bytes written in 16-byte stores.
constexpr size_t kRunRoom = 256;

// True when at least one byte is buffered in `r`, reading the next block if needed.
bool HasInput(ByteReader& r) {
  if (r.pos < r.end) return true;
  if (RefillAndRead(r) < 0) return false;
  --r.pos;  // RefillAndRead took the block's first byte: put it back
  return true;
}

// The loops keep their output position in a local cursor `o` into the writer's
// buffer (a register, not the writer's field) and hand it back before flushing.
// `limit` is the end of the writer's block, kept in a register: stores through
// the cursor may alias anything, so the writer's fields would be read again
// after each of them. A writer without a stream whose block is full fails as a
// full disk does, and the rest goes over its block's start, never past its end.
inline void MakeRoom(ByteWriter& w, unsigned char*& o, unsigned char* limit, size_t k) {
  if (static_cast<size_t>(limit - o) < k) {
    w.used = static_cast<size_t>(o - w.buf);
    if (!w.file) w.failed = true;
    FlushWriter(w);
    if (!w.file) w.used = 0;
    o = w.buf + w.used;
  }
}

// Writes `n` (0..255) bytes of value `v`.
inline void PutRun(ByteWriter& w, unsigned char*& o, unsigned char* limit, unsigned char v,
                   size_t n) {
  MakeRoom(w, o, limit, kRunRoom);
#if defined(__SSE2__)
  const __m128i x = _mm_set1_epi8(static_cast<char>(v));
  for (size_t k = 0; k < n; k += kStep) _mm_storeu_si128(reinterpret_cast<__m128i*>(o + k), x);
#else
  memset(o, v, n);
#endif
  o += n;
}

// Writes a run of `count` (1..f.max_run) bytes of `value` at `o` (3 bytes of
// room) and returns the end. Chosen with masks, not branches: in binary files
// runs are short and their kinds follow no pattern.
inline unsigned char* FlushRun(const RunFormat& f, unsigned char* o, unsigned value,
                               unsigned count) {
  const unsigned e = f.escape;
  const unsigned literal = 0u - static_cast<unsigned>((value != e) & (count <= 2));
  const unsigned lone = static_cast<unsigned>((value == e) & (count == 1));
  const unsigned same = literal | (0u - lone);  // second byte repeats the value
  o[0] = static_cast<unsigned char>((value & literal) | (e & ~literal));
  o[1] = static_cast<unsigned char>((value & same) | (CountByte(f, count) & ~same));
  o[2] = static_cast<unsigned char>(value);
  return o + ((count & literal) | ((3 - lone) & ~literal));
}

// Copies p[i..] to the output as long as every byte is a literal that stands for
// itself: not the escape and not the start of three equal bytes. Returns where it
// stopped; it leaves the last two bytes of the block to the run logic, which
// carries runs across blocks. Called only where p[i] begins a run, so a pair
// copied as "v v" is exactly what a run of 2 would give.
inline size_t CopyLiterals(const RunFormat& f, ByteWriter& w, unsigned char*& o,
                           unsigned char* limit, const unsigned char* p, size_t i, size_t n) {
  const size_t stop = n > 2 ? n - 2 : 0;
  while (i < stop) {
    const unsigned char c = p[i];
    if (c == f.escape || (c == p[i + 1] && c == p[i + 2])) break;
    MakeRoom(w, o, limit, 1);
    *o++ = c;
    ++i;
  }
  return i;
}

// The number of bytes a record with count byte `d` (not the escape) stands for.
inline size_t RunLength(const RunFormat& f, unsigned d) {
  return d - static_cast<unsigned>(d > f.shift_from);
}

#if defined(__SSE2__)
inline __m128i Load16(const unsigned char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void Store16(unsigned char* o, __m128i x) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o), x);
}
inline unsigned Mask16(__m128i m) { return static_cast<unsigned>(_mm_movemask_epi8(m)); }
inline unsigned Lowest(unsigned bits) { return static_cast<unsigned>(__builtin_ctz(bits)); }

// Codes p[i..] sixteen bytes at a time while the block holds a second window
// beyond the current one (the literal stores load up to 15 bytes past a window).
// The masks of a window give every item in it: where the next escape or three
// equal bytes start and where each run ends, so items are found with bit
// operations instead of one load after another. Literals are stored sixteen at a
// time and the cursor advances by the count that belongs. Stops at a run of 16
// bytes or more (long runs and runs across blocks take the run logic) or near the
// end of the block. Called only where p[i] begins a run: the byte before differs
// or was written as a literal.
inline size_t CodeWindows(const RunFormat& f, ByteWriter& w, unsigned char*& o,
                          unsigned char* limit,                          const unsigned char* p, size_t i, size_t n) {
  const __m128i escapes = _mm_set1_epi8(static_cast<char>(f.escape));
  while (i + 2 * kStep <= n) {
    // The items of a window write at most two bytes per byte (a lone escape),
    // plus the slack of a 16-byte store.
    MakeRoom(w, o, limit, 4 * kStep);
    const __m128i x = Load16(p + i);
    const __m128i next = _mm_cmpeq_epi8(x, Load16(p + i + 1));
    const unsigned stops = Mask16(_mm_or_si128(
        _mm_cmpeq_epi8(x, escapes), _mm_and_si128(next, _mm_cmpeq_epi8(x, Load16(p + i + 2)))));
    const unsigned ends = ~Mask16(next) & 0xFFFFu;  // bit k: p[i+k] != p[i+k+1]
    unsigned k = 0;                                  // next item of the window
    for (;;) {
      Store16(o, Load16(p + i + k));
      const unsigned stop = stops & (~0u << k);
      if (stop == 0) {
        o += kStep - k;
        i += kStep;
        break;
      }
      const unsigned at = Lowest(stop);
      o += at - k;
      const unsigned end = ends & (~0u << at);
      if (end == 0) {
        // The run goes on past the window: measure it from its start, and start
        // the next window after it.
        const size_t start = i + at;
        const unsigned char v = p[start];
        const unsigned differ =
            ~Mask16(_mm_cmpeq_epi8(Load16(p + start), _mm_set1_epi8(static_cast<char>(v)))) &
            0xFFFFu;
        if (differ == 0) return start;  // 16 or more: the run logic
        const unsigned len = Lowest(differ);
        o = FlushRun(f, o, v, len);
        i = start + len;
        break;
      }
      const unsigned len = Lowest(end) - at + 1;
      o = FlushRun(f, o, p[i + at], len);
      k = at + len;
      if (k == kStep) {
        i += kStep;
        break;
      }
    }
  }
  return i;
}

// Expands the items of p[i..] sixteen bytes at a time while the block holds a
// second window beyond the current one, so that every item starting in the window
// is whole and the literal stores load inside the block: literals are stored
// sixteen at a time, escapes found in the window's mask. Returns where it stopped.
inline size_t DecodeWindows(const RunFormat& f, ByteWriter& w, unsigned char*& o,
                            unsigned char* limit,                            const unsigned char* p, size_t i, size_t n) {
  const unsigned char e = f.escape;
  const __m128i escapes = _mm_set1_epi8(static_cast<char>(e));
  while (i + 2 * kStep <= n) {
    const unsigned found = Mask16(_mm_cmpeq_epi8(Load16(p + i), escapes));
    unsigned k = 0;
    for (;;) {
      MakeRoom(w, o, limit, kStep + kRunRoom);
      Store16(o, Load16(p + i + k));
      const unsigned escape = found & (~0u << k);
      if (escape == 0) {
        o += kStep - k;
        i += kStep;
        break;
      }
      const unsigned at = Lowest(escape);
      o += at - k;
      const unsigned char d = p[i + at + 1];
      const bool lone = d == e;  // E E is one byte E
      PutRun(w, o, limit, lone ? e : p[i + at + 2], lone ? 1 : RunLength(f, d));
      k = at + (lone ? 2 : 3);
      if (k >= kStep) {
        i += k;
        break;
      }
    }
  }
  return i;
}
#else
// Without SSE2 the item logic does all the work.
inline size_t CodeWindows(const RunFormat&, ByteWriter&, unsigned char*&, unsigned char*,
                          const unsigned char*,
                          size_t i, size_t) {
  return i;
}
inline size_t DecodeWindows(const RunFormat&, ByteWriter&, unsigned char*&, unsigned char*,
                            const unsigned char*,
                            size_t i, size_t) {
  return i;
}
#endif

// Hands the cursor back to the writer and writes out what it holds.
inline bool Finish(ByteWriter& w, unsigned char* o) {
  w.used = static_cast<size_t>(o - w.buf);
  return FlushWriter(w);
}

// The passes are compiled twice: once for any format and once for the fixed
// zero escape with counts written as themselves, whose constants make the item
// logic shorter (some 15% fewer instructions in expansion).
constexpr RunFormat kZeroEscape = {0x00, 255, 256};

bool IsZeroEscape(const RunFormat& f) {
  return f.escape == kZeroEscape.escape && f.max_run == kZeroEscape.max_run &&
         f.shift_from == kZeroEscape.shift_from;
}

__attribute__((always_inline)) inline bool CompressWith(const RunFormat f, ByteReader& r,
                                                        ByteWriter& w) {
  unsigned char* o = w.buf + w.used;
  unsigned char* const limit = w.buf + w.size;
  int pending = -1;  // value of the run being counted, -1 for none
  unsigned count = 0;
  while (HasInput(r)) {
    const unsigned char* p = r.buf;
    const size_t n = r.end;
    size_t i = r.pos;
    while (i < n) {
      if (pending < 0) {
        i = CopyLiterals(f, w, o, limit, p, CodeWindows(f, w, o, limit, p, i, n), n);
        if (i == n) break;
      }
      const unsigned char c = p[i];
      size_t q = i + 1;
      while (q < n && p[q] == c) ++q;
      if (c != pending) {
        if (pending >= 0) {
          MakeRoom(w, o, limit, 3);
          o = FlushRun(f, o, static_cast<unsigned>(pending), count);
        }
        pending = c;
        count = 0;
      }
      count += static_cast<unsigned>(q - i);
      while (count > f.max_run) {
        MakeRoom(w, o, limit, 3);
        o = FlushRun(f, o, c, f.max_run);
        count -= f.max_run;
      }
      i = q;
      if (q < n) {  // the run ends inside the block
        MakeRoom(w, o, limit, 3);
        o = FlushRun(f, o, c, count);
        pending = -1;
        count = 0;
      }
    }
    r.pos = n;
    if (w.failed) return false;
  }
  if (pending >= 0) {
    MakeRoom(w, o, limit, 3);
    o = FlushRun(f, o, static_cast<unsigned>(pending), count);
  }
  return Finish(w, o);
}

__attribute__((always_inline)) inline RunExpansion ExpandWith(const RunFormat f, ByteReader& r,
                                                              ByteWriter& w) {
  const unsigned char e = f.escape;
  unsigned char* o = w.buf + w.used;
  unsigned char* const limit = w.buf + w.size;
  while (HasInput(r)) {
    const unsigned char* p = r.buf;
    const size_t n = r.end;
    size_t i = r.pos;
    i = DecodeWindows(f, w, o, limit, p, i, n);
    while (i < n && p[i] != e) {
      MakeRoom(w, o, limit, 1);
      *o++ = p[i++];
    }
    r.pos = i;
    if (w.failed) return {RunCut::kWhole, false};
    if (i == n) continue;
    // An item that may go on in the next block.
    ++r.pos;  // the escape
    const int d = ReadByte(r);
    if (d < 0) return {RunCut::kInCode, Finish(w, o)};
    if (d == e) {
      PutRun(w, o, limit, e, 1);
      continue;
    }
    const int v = ReadByte(r);
    if (v < 0) return {RunCut::kInPacket, Finish(w, o)};
    PutRun(w, o, limit, static_cast<unsigned char>(v), RunLength(f, static_cast<unsigned>(d)));
  }
  return {RunCut::kWhole, Finish(w, o)};
}

// One function per copy: sharing one body the two copies lose those instructions
// again to register moves.
__attribute__((noinline)) bool CompressZeroEscape(ByteReader& r, ByteWriter& w) {
  return CompressWith(kZeroEscape, r, w);
}
__attribute__((noinline)) bool CompressAnyEscape(const RunFormat& f, ByteReader& r,
                                                 ByteWriter& w) {
  return CompressWith(f, r, w);
}
__attribute__((noinline)) RunExpansion ExpandZeroEscape(ByteReader& r, ByteWriter& w) {
  return ExpandWith(kZeroEscape, r, w);
}
__attribute__((noinline)) RunExpansion ExpandAnyEscape(const RunFormat& f, ByteReader& r,
                                                       ByteWriter& w) {
  return ExpandWith(f, r, w);
}

}  // namespace

bool CompressRuns(const RunFormat& f, ByteReader& r, ByteWriter& w) {
  return IsZeroEscape(f) ? CompressZeroEscape(r, w) : CompressAnyEscape(f, r, w);
}

bool PutRunRecords(const RunFormat& f, ByteWriter& w, unsigned value, uint64_t count) {
  unsigned char* o = w.buf + w.used;
  unsigned char* const limit = w.buf + w.size;
  for (; count > f.max_run; count -= f.max_run) {
    MakeRoom(w, o, limit, 3);
    o = FlushRun(f, o, value, f.max_run);
  }
  if (count > 0) {
    MakeRoom(w, o, limit, 3);
    o = FlushRun(f, o, value, static_cast<unsigned>(count));
  }
  w.used = static_cast<size_t>(o - w.buf);
  return !w.failed;
}

RunExpansion ExpandRuns(const RunFormat& f, ByteReader& r, ByteWriter& w) {
  return IsZeroEscape(f) ? ExpandZeroEscape(r, w) : ExpandAnyEscape(f, r, w);
}

CodecStatus ExpansionStatus(const RunExpansion& x, const char* cut_in_code,
                            const char* cut_in_packet) {
  if (x.cut == RunCut::kInCode) Say(cut_in_code);
  if (x.cut == RunCut::kInPacket) Say(cut_in_packet);
  if (!x.written) return CodecStatus::kWriteFailed;
  return x.cut == RunCut::kWhole ? CodecStatus::kOk : CodecStatus::kFailed;
}

}  // namespace moxta
