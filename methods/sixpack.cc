// SixPack stream: bits packed most significant first, a sequence of symbols and
// the end symbol, the last byte padded with zero bits.
//
// - Symbols 0..255 are literals, 256 ends the stream, 257..628 are copies: six
//   ranges of 62 lengths (3..64) each, the range fixing the width of the distance
//   field (4, 6, 8, 10, 12 or 14 bits) sent after the symbol, least significant
//   bit first. A copy of length L at distance d repeats the L bytes that start
//   d + L bytes back in a 21,903-byte ring.
// - Symbol codes are paths in one adaptive tree (root first, 0 = left), updated
//   after every symbol in both directions by count propagation and sibling swaps;
//   all counts are halved when the root count is exactly 2000.
// - The compressor finds repeats through hash chains keyed on three bytes, looks
//   one byte ahead before it commits to a copy, walks shorter chains for binary
//   input, and keeps to distances below 16 while the input starts with lines that
//   repeat each other and compresses well.
#include "methods/sixpack.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "methods/bitio.h"
#include "methods/byteio.h"
#include "methods/match.h"
#include "platform/message.h"

namespace moxta {

namespace {

// ---- Copy ranges -------------------------------------------------------------

constexpr int kRangeCount = 6;
constexpr int kRangeWidth[kRangeCount] = {4, 6, 8, 10, 12, 14};
constexpr int kMinCopy = 3;
constexpr int kMaxCopy = 64;
constexpr int kLengthsPerRange = kMaxCopy - kMinCopy + 1;  // 62

struct CopyRanges {
  int base[kRangeCount];
  int largest[kRangeCount];
};

// Each range starts where the one before it ends.
constexpr CopyRanges MakeCopyRanges() {
  CopyRanges t{};
  int base = 0;
  for (int r = 0; r < kRangeCount; ++r) {
    t.base[r] = base;
    base += 1 << kRangeWidth[r];
    t.largest[r] = base - 1;
  }
  return t;
}

constexpr int kMaxDistance = MakeCopyRanges().largest[kRangeCount - 1];  // 21839
constexpr int kWindowSize = kMaxDistance + kMaxCopy;                     // 21903
static_assert(kMaxDistance == 21839 && kWindowSize == 21903, "copy ranges");

// ---- Symbols and the code tree -----------------------------------------------

constexpr int kEndSymbol = 256;
constexpr int kFirstCopySymbol = 257;
constexpr int kSymbolCount = kFirstCopySymbol + kRangeCount * kLengthsPerRange;  // 629
constexpr int kRoot = 1;
constexpr int kInnerNodes = kSymbolCount - 1;     // nodes 1..628
constexpr int kFirstLeaf = kSymbolCount;          // leaf of symbol s: s + 629
constexpr int kNodeCount = 2 * kSymbolCount - 1;  // 1257
constexpr int kHalveAt = 2000;

// Counts are 16-bit signed and wrap on overflow: both directions must keep the
// same values bit for bit, or the trees part ways on long inputs.
struct CodeTree {
  int16_t child[kInnerNodes + 1][2];  // [i][0] left, [i][1] right child of inner node i
  int16_t parent[kNodeCount + 1];
  int16_t count[kNodeCount + 1];
};
static_assert(sizeof(CodeTree) == 7548, "code tree work area");

inline int16_t Wrap16(int v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

void InitTree(CodeTree& t) {
  t.child[0][0] = t.child[0][1] = 0;
  for (int i = 1; i <= kInnerNodes; ++i) {
    t.child[i][0] = static_cast<int16_t>(2 * i);
    t.child[i][1] = static_cast<int16_t>(2 * i + 1);
  }
  t.parent[0] = t.parent[1] = 0;
  for (int i = 2; i <= kNodeCount; ++i) t.parent[i] = static_cast<int16_t>(i / 2);
  // Inner nodes start at 1 too rather than at the sum of their children; the
  // root gets its first value from the first propagation.
  t.count[0] = t.count[1] = 0;
  for (int i = 2; i <= kNodeCount; ++i) t.count[i] = 1;
}

void HalveCounts(CodeTree& t) {
  for (int i = 1; i <= kNodeCount; ++i) t.count[i] = static_cast<int16_t>(t.count[i] >> 1);
}

// Room for the path of one symbol: both directions note it while they send or
// read the code, so the update needs no walk of its own.
struct TreePath {
  int16_t node[kNodeCount + 1];
  int16_t sib[kNodeCount + 1];
};

// Sets node[k - 1], node[k - 2], ... up to the root to the sum of their two
// children, starting from the counts of node[k] and sib[k], then halves all
// counts when the root count is exactly 2000.
inline void PropagateUp(CodeTree& t, const int16_t* node, const int16_t* sib, int k) {
  for (; k > 0; --k) t.count[node[k - 1]] = Wrap16(t.count[node[k]] + t.count[sib[k]]);
  if (t.count[kRoot] == kHalveAt) HalveCounts(t);
}

// Counts the symbol whose path is node[0] (the root) .. node[depth] (its leaf),
// sib[k] being the other child of node[k - 1], and reshapes the tree: walking
// up, a node that now outweighs its parent's sibling changes places with it.
void UpdateModel(CodeTree& t, int16_t* node, int16_t* sib, int depth) {
  int leaf = node[depth];
  t.count[leaf] = Wrap16(t.count[leaf] + 1);
  if (depth == 1) return;  // counted without propagation: the root may pass 2000
  PropagateUp(t, node, sib, depth);
  // Swaps only happen below the level being looked at, so node[k - 1] and what
  // lies above stay the path to the root.
  for (int k = depth; k >= 2; --k) {
    int a = node[k];
    int ua = node[k - 1];
    int uua = node[k - 2];
    int b = sib[k - 1];
    if (t.count[a] > t.count[b]) {
      // a moves up into b's place under uua; b moves down into a's place under ua.
      t.child[uua][t.child[uua][1] == b] = static_cast<int16_t>(a);
      int a_side = t.child[ua][1] == a;
      t.child[ua][a_side] = static_cast<int16_t>(b);
      int c = t.child[ua][a_side ^ 1];
      t.parent[b] = static_cast<int16_t>(ua);
      t.parent[a] = static_cast<int16_t>(uua);
      sib[k - 1] = static_cast<int16_t>(a);
      t.count[ua] = Wrap16(t.count[b] + t.count[c]);
      PropagateUp(t, node, sib, k - 1);
    }
  }
}

struct TreeHolder {
  CodeTree* tree = static_cast<CodeTree*>(malloc(sizeof(CodeTree)));
  ~TreeHolder() { free(tree); }
};

// ---- Bit output --------------------------------------------------------------

constexpr int kFastCodeBits = kMaxPutBits;  // longest code sent in one piece

// Sends the path from the root to the leaf of `symbol`, then updates the tree.
// A path too long for one piece (only a strangely shaped tree has one) is still
// sent whole.
void PutSymbol(BitWriter& w, CodeTree& t, TreePath& path, int symbol) {
  uint64_t code = 0;  // leaf side in bit 0
  int pos = kNodeCount;
  int node = symbol + kFirstLeaf;
  path.node[pos] = static_cast<int16_t>(node);
  while (node != kRoot) {
    int p = t.parent[node];
    int right = t.child[p][1] == node;
    path.sib[pos] = t.child[p][right ^ 1];
    int level = kNodeCount - pos;  // 0 at the leaf
    if (level < kFastCodeBits) code |= static_cast<uint64_t>(right) << level;
    path.node[--pos] = static_cast<int16_t>(p);
    node = p;
  }
  int depth = kNodeCount - pos;
  if (depth <= kFastCodeBits) {
    PutBits(w, code, depth);
  } else {
    for (int k = pos + 1; k <= kNodeCount; ++k) {
      PutBits(w, t.child[path.node[k - 1]][1] == path.node[k], 1);
    }
  }
  UpdateModel(t, path.node + pos, path.sib + pos, depth);
}

unsigned ReverseBits(unsigned v, int width) {
  unsigned r = 0;
  for (int i = 0; i < width; ++i, v >>= 1) r = (r << 1) | (v & 1);
  return r;
}

// ---- Compress pass -----------------------------------------------------------

constexpr int kHashSize = 16384;
constexpr int kHashMask = kHashSize - 1;
constexpr int16_t kNone = -1;
constexpr int kLookAhead = 64;
constexpr int kNearCopyScan = 67;  // window positions the near-copy test looks at
constexpr int kNearCopyTotal = 16;
constexpr int kNearCopyMaxDistance = 15;
constexpr int kNearCopyCheckEvery = 64;
constexpr int kNearCopyMinRatio = 2;
constexpr int kTextLimits[2] = {50, 1000};  // chain entries walked at n + 1 and at n
constexpr int kBinaryLimits[2] = {20, 200};
constexpr int kTextThreeByteDistance = 1359;
constexpr int kBinaryThreeByteDistance = 5455;

// Each table is a heap block of its own (none larger than 43,806 bytes).
struct MatchIndex {
  int16_t* head;  // [kHashSize] newest position of a key
  int16_t* tail;  // [kHashSize] oldest position of a key, valid while head is set
  int16_t* next;  // [kWindowSize] next older position of the same key
  int16_t* prev;  // [kWindowSize] next newer position of the same key
};

struct Compressor {
  unsigned char* w;
  MatchIndex index;
  int fill = 3;  // position that receives the next input byte
  bool binary = false;
  bool near_copy = false;
  int three_byte_distance = kTextThreeByteDistance;
  int match_distance = 0;
};

inline int Step(int p) { return p + 1 == kWindowSize ? 0 : p + 1; }
inline int Ring(int p) { return p >= kWindowSize ? p - kWindowSize : p; }

inline int KeyAt(const unsigned char* w, int p) {
  int p1 = Step(p);
  int p2 = Step(p1);
  return (w[p] ^ (w[p1] << 4) ^ (w[p2] << 8)) & kHashMask;
}

inline void AddPosition(Compressor& c, int p) {
  MatchIndex& x = c.index;
  int key = KeyAt(c.w, p);
  int16_t old = x.head[key];
  x.next[p] = old;
  x.prev[p] = kNone;
  if (old == kNone) {
    x.tail[key] = static_cast<int16_t>(p);
  } else {
    x.prev[old] = static_cast<int16_t>(p);
  }
  x.head[key] = static_cast<int16_t>(p);
}

// Drops the oldest entry of the chain of p's key; p is the position about to be
// overwritten and always that oldest entry.
inline void RemoveOldest(Compressor& c, int p) {
  MatchIndex& x = c.index;
  int key = KeyAt(c.w, p);
  if (x.head[key] == kNone) return;
  int oldest = x.tail[key];
  if (x.head[key] == oldest) {
    x.head[key] = kNone;
  } else {
    int newer = x.prev[oldest];
    x.tail[key] = static_cast<int16_t>(newer);
    x.next[newer] = kNone;
  }
}

// Length of the common run of w[i..] and w[j..], at most `limit` bytes.
inline int MatchLength(const unsigned char* w, int i, int j, int limit) {
  if (i + limit <= kWindowSize && j + limit <= kWindowSize) {
    return CommonLength(w + i, w + j, limit);
  }
  int len = 0;
  while (len < limit && w[i] == w[j]) {
    ++len;
    i = Step(i);
    j = Step(j);
  }
  return len;
}

// Longest qualifying copy for position n among the newest `limit` entries of its
// chain; sets the match distance when it finds one. A copy ends at or before n,
// its source never reaches past the bytes read, and ties keep the newest entry.
int Search(Compressor& c, int n, int limit) {
  if (n == kWindowSize) n = 0;
  const unsigned char* w = c.w;
  const int16_t* next = c.index.next;
  int room = c.fill - n;  // bytes of input from n on
  if (room < 0) room += kWindowSize;
  int max_len = room < kMaxCopy ? room : kMaxCopy;
  if (max_len == 0) return 0;  // no candidate can count a single byte
  int best = 0;
  int nb = n;  // n + best, in the ring
  int visited = 0;
  for (int e = c.index.head[KeyAt(w, n)]; e != kNone; e = next[e]) {
    if (++visited > limit) break;
    if (w[nb] != w[Ring(e + best)]) continue;
    int gap = n - e;  // bytes from e up to n
    if (gap < 0) gap += kWindowSize;
    int len = MatchLength(w, n, e, gap < max_len ? gap : max_len);
    int distance = gap - len;
    if (c.near_copy && distance > kNearCopyMaxDistance) break;
    if (len > best && distance <= kMaxDistance &&
        (len > kMinCopy || distance <= c.three_byte_distance)) {
      best = len;
      c.match_distance = distance;
      if (best == max_len) break;  // nothing later can be longer
      nb = Ring(n + best);
    }
  }
  return best;
}

// Sums, for each line that starts within the first 67 bytes, how far it agrees
// with the line before it; many equal starts switch near-copy mode on.
bool NearCopyTest(const unsigned char* w) {
  int i = 0;
  int total = 0;
  for (int j = 1; j < kNearCopyScan; ++j) {
    if (w[j - 1] != '\n') continue;
    for (int k = 0; j + k < kWindowSize && w[i + k] == w[j + k]; ++k) ++total;
    i = j;
  }
  return total > kNearCopyTotal;
}

void PutCopy(BitWriter& bw, CodeTree& t, TreePath& path, int len, int distance) {
  static constexpr CopyRanges kRanges = MakeCopyRanges();
  int r = 0;
  while (kRanges.largest[r] < distance) ++r;
  PutSymbol(bw, t, path, kFirstCopySymbol - kMinCopy + len + kLengthsPerRange * r);
  PutBits(bw, ReverseBits(static_cast<unsigned>(distance - kRanges.base[r]), kRangeWidth[r]),
          kRangeWidth[r]);
}

// Heap blocks of one pass, obtained in order until one fails, released on return.
struct PassBlocks {
  void* block[5] = {};
  int count = 0;
  bool Obtain(std::initializer_list<size_t> sizes) {
    for (size_t size : sizes) {
      if (!(block[count] = malloc(size))) return false;
      ++count;
    }
    return true;
  }
  ~PassBlocks() {
    for (int i = 0; i < count; ++i) free(block[i]);
  }
};

CodecStatus CompressPass(CodeTree& tree, FILE* src, FILE* dst) {
  constexpr size_t kHashBytes = kHashSize * sizeof(int16_t);
  constexpr size_t kChainBytes = kWindowSize * sizeof(int16_t);
  PassBlocks blocks;
  if (!blocks.Obtain({kHashBytes, kHashBytes, kChainBytes, kChainBytes, kWindowSize})) {
    Say("Error allocating memory\n");
    return CodecStatus::kFailed;
  }
  MatchIndex index{static_cast<int16_t*>(blocks.block[0]), static_cast<int16_t*>(blocks.block[1]),
                   static_cast<int16_t*>(blocks.block[2]), static_cast<int16_t*>(blocks.block[3])};
  unsigned char* w = static_cast<unsigned char*>(blocks.block[4]);
  memset(index.head, 0xFF, kHashBytes);
  memset(w, 0, kWindowSize);
  InitTree(tree);

  ByteReader in(src);
  ByteWriter out(dst);
  BitWriter bw{&out};
  TreePath path;
  Compressor c{w, index};
  uint32_t bytes_read = 0;
  auto finish = [&]() {
    PutSymbol(bw, tree, path, kEndSymbol);
    FinishBits(bw);
    return FlushWriter(out) ? CodecStatus::kOk : CodecStatus::kWriteFailed;
  };

  for (int i = 0; i < 3; ++i) {
    int b = ReadByte(in);
    if (b < 0) return finish();
    PutSymbol(bw, tree, path, b);
    ++bytes_read;
    w[i] = static_cast<unsigned char>(b);
  }
  bool ended = false;
  for (int i = 0; i < kLookAhead; ++i) {
    int b = ReadByte(in);
    if (b < 0) {
      ended = true;
      break;
    }
    w[c.fill++] = static_cast<unsigned char>(b);
    ++bytes_read;
    if (b > 127) c.binary = true;
  }
  c.near_copy = NearCopyTest(w);
  const int* limits = c.binary ? kBinaryLimits : kTextLimits;
  if (c.binary) c.three_byte_distance = kBinaryThreeByteDistance;

  int n = 3;
  int a = 0;
  int remaining = 0;  // copy length still to be covered; 0 when idle
  bool window_full = false;
  while (n != c.fill) {
    if (c.near_copy && bytes_read % kNearCopyCheckEvery == 0 && bw.bytes_written != 0) {
      // Both counts are 32-bit signed: past 2 GiB they wrap, and the quotient must
      // still be the one every coder of this stream computes.
      int64_t q = static_cast<int64_t>(static_cast<int32_t>(bytes_read)) /
                  static_cast<int32_t>(bw.bytes_written);
      if (q < kNearCopyMinRatio) c.near_copy = false;
    }
    if (window_full) RemoveOldest(c, c.fill);
    AddPosition(c, a);
    if (remaining > 0) {
      if (--remaining == 1) remaining = 0;
    } else {
      int next_len = Search(c, n + 1, limits[0]);
      int len = Search(c, n, limits[1]);
      if (len >= kMinCopy && len >= next_len) {
        remaining = len;
        PutCopy(bw, tree, path, len, c.match_distance);
      } else {
        PutSymbol(bw, tree, path, w[n]);
      }
      if (out.failed) return CodecStatus::kWriteFailed;
    }
    n = Step(n);
    a = Step(a);
    if (!ended) {
      int b = ReadByte(in);
      if (b >= 0) {
        w[c.fill++] = static_cast<unsigned char>(b);
        ++bytes_read;
      } else {
        ended = true;
        window_full = false;
      }
      if (c.fill == kWindowSize) {
        c.fill = 0;
        window_full = true;
      }
    }
  }
  return finish();
}

// ---- Expand pass -------------------------------------------------------------

// Walks from the root to a leaf, noting the path; returns the symbol and its
// depth, or -1 when the source ends first.
inline int GetSymbol(BitReader& r, const CodeTree& t, TreePath& path, int* depth) {
  int node = kRoot;
  int k = 0;
  path.node[0] = kRoot;
  do {
    if (r.bits == 0 && !FillBits(r)) return -1;
    int bit = static_cast<int>(r.acc >> 63);
    r.acc <<= 1;
    --r.bits;
    ++k;
    path.sib[k] = t.child[node][bit ^ 1];
    node = t.child[node][bit];
    path.node[k] = static_cast<int16_t>(node);
  } while (node <= kInnerNodes);
  *depth = k;
  return node - kFirstLeaf;
}

// Reads a `width`-bit field whose first bit is bit 0; -1 when the source ends first.
inline int GetField(BitReader& r, int width) {
  if (r.bits < width) FillBits(r);
  if (r.bits < width) return -1;
  unsigned v = static_cast<unsigned>(r.acc >> (64 - width));
  r.acc <<= width;
  r.bits -= width;
  return static_cast<int>(ReverseBits(v, width));
}

CodecStatus ExpandPass(CodeTree& tree, FILE* src, FILE* dst) {
  static constexpr CopyRanges kRanges = MakeCopyRanges();
  PassBlocks blocks;
  if (!blocks.Obtain({kWindowSize})) {
    Say("Error allocating memory\n");
    return CodecStatus::kFailed;
  }
  unsigned char* w = static_cast<unsigned char*>(blocks.block[0]);
  memset(w, 0, kWindowSize);
  InitTree(tree);

  ByteReader in(src);
  ByteWriter out(dst);
  BitReader br{&in};
  TreePath path;
  CodecStatus status = CodecStatus::kOk;
  int p = 0;
  while (!out.failed) {  // a failed write ends the pass early
    int depth;
    int s = GetSymbol(br, tree, path, &depth);
    if (s < 0) {
      status = CodecStatus::kTruncated;
      break;
    }
    UpdateModel(tree, path.node, path.sib, depth);
    if (s == kEndSymbol) break;
    if (s < kEndSymbol) {
      WriteByte(out, static_cast<unsigned char>(s));
      w[p] = static_cast<unsigned char>(s);
      p = Step(p);
      continue;
    }
    int r = (s - kFirstCopySymbol) / kLengthsPerRange;
    int len = s - (kFirstCopySymbol - kMinCopy) - kLengthsPerRange * r;
    int field = GetField(br, kRangeWidth[r]);
    if (field < 0) {
      status = CodecStatus::kTruncated;
      break;
    }
    // At most 16383 + 64 + 5456 = 21903 back: k stays inside the ring.
    int k = p - (field + len + kRanges.base[r]);
    if (k < 0) k += kWindowSize;
    for (int i = 0; i < len; ++i) {
      unsigned char b = w[k];
      WriteByte(out, b);
      w[p] = b;
      p = Step(p);
      k = Step(k);
    }
  }
  if (!FlushWriter(out)) {
    if (status == CodecStatus::kOk) status = CodecStatus::kWriteFailed;
  }
  return status;
}

CodecStatus RunStream(bool compress, FILE* src, FILE* dst) {
  TreeHolder tree;
  if (!tree.tree) {
    Say("Out of memory error while SIXPACKing\n");
    return CodecStatus::kFailed;
  }
  return compress ? CompressPass(*tree.tree, src, dst) : ExpandPass(*tree.tree, src, dst);
}

}  // namespace

CodecStatus SixPackCompressStream(CodecCall&, FILE* src, FILE* dst) {
  return RunStream(true, src, dst);
}

CodecStatus SixPackExpandStream(CodecCall&, FILE* src, FILE* dst) {
  return RunStream(false, src, dst);
}

CodecStatus SixPackFinish(CodecStatus pass, bool written, const char*, const char* dst) {
  if (pass == CodecStatus::kWriteFailed || !written) {
    Say("Error: Cannot write %s\n", External(dst));
  }
  if (pass == CodecStatus::kTruncated) {
    SayError(" UNEXPECTED END OF FILE\n");
    return CodecStatus::kFatal;
  }
  return pass == CodecStatus::kOk && written ? CodecStatus::kOk : CodecStatus::kFailed;
}

}  // namespace moxta
