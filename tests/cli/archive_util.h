// Test-side knowledge of the archive format: the checksum, hand-made records and
// archives, the expected table rows, test data, and the codecs run through the
// mox-codec tool.
#pragma once

#include <stdio.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/cli/harness.h"

namespace archive_test {

// The position-weighted byte sum the archives store.
inline uint32_t Crc(const std::string& bytes) {
  static const int kShift[24] = {1, 7,  13, 19, 2, 8,  14, 20, 3, 9,  15, 21,
                                 4, 10, 16, 22, 5, 11, 17, 23, 6, 12, 18, 0};
  uint32_t sum = 0;
  int counter = 0;
  for (unsigned char c : bytes) {
    counter = (counter + 1) % 24;
    sum += static_cast<uint32_t>(c) << kShift[counter];
  }
  return sum;
}

inline std::string Le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

inline uint32_t ReadLe32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s.at(at + i));
  return v;
}

struct Header {
  uint32_t version = 3;
  uint32_t layout = 0;
  uint32_t method = 0xFFFFFFFFu;
  uint32_t body_crc = 0;
  uint32_t body_crc_set = 0;
  uint32_t comment_length = 0;
};

inline std::string Encode(const Header& h) {
  return std::string("MOXTA\0\0\0", 8) + Le32(h.version) + Le32(h.layout) + Le32(h.method) +
         Le32(0) + Le32(h.body_crc) + Le32(h.body_crc_set) + Le32(h.comment_length);
}

struct Entry {
  std::string name;
  std::string directory;
  uint32_t method = 0xFFFFFFFFu;
  uint32_t stored_size = 0;
  uint32_t arc_crc = 0;
  uint32_t arc_crc_set = 0;
  uint32_t ext_crc = 0;
  uint32_t ext_crc_set = 0;
};

inline std::string Field48(const std::string& s) {
  std::string f = s.substr(0, 48);
  f.resize(48, '\0');
  return f;
}

inline std::string Encode(const Entry& e) {
  return Field48(e.name) + Field48(e.directory) + Le32(e.method) + Le32(0) +
         Le32(e.stored_size) + Le32(e.arc_crc) + Le32(e.arc_crc_set) + Le32(e.ext_crc) +
         Le32(e.ext_crc_set);
}

// A record and its data as a solid inner library holds them (stored, both CRCs).
inline std::string StoredMember(const std::string& name, const std::string& data) {
  Entry e;
  e.name = name;
  e.stored_size = static_cast<uint32_t>(data.size());
  e.arc_crc = e.ext_crc = Crc(data);
  e.arc_crc_set = e.ext_crc_set = 1;
  return Encode(e) + data;
}

// A distributed archive whose members are `body` (records and data), with an
// optional comment; the body checksum is set when there is a comment.
inline std::string Distributed(const std::string& body, const std::string& comment = "") {
  Header h;
  if (!comment.empty()) {
    h.body_crc = Crc(body);
    h.body_crc_set = 1;
    h.comment_length = static_cast<uint32_t>(comment.size());
  }
  return Encode(h) + comment + body;
}

// "%4lx" of a 32-bit value.
inline std::string Hex(uint32_t v) {
  char buf[16];
  snprintf(buf, sizeof buf, "%4x", v);
  return buf;
}

inline const char* Tag(int method) {
  switch (method) {
    case -1: return "-SOLID  -";
    case 0: return "-SIXPACK-";
    case 1: return "-LZHUF  -";
    case 2: return "-KEZRLE -";
    case 3: return "-KEZRLE2-";
    default: return "-UNKNOWN-";
  }
}

inline const char* LongName(int method) {
  switch (method) {
    case -1: return "No compression (Solid)";
    case 0: return "SixPack, by Orvel, mods. Brisco";
    case 1: return "LZHuf, by Tamblin, mods. by Brisco";
    case 2: return "KezRLE, by Brisco / Quanter";
    case 3: return "KezRLE-2, by Brisco / Quanter";
    default: return "(null)";
  }
}

const char kListHead[] =
    "\n  File name        Size(arc)  method    CRC:arc  CRC:ext \n"
    "  ---------------- ---------- --------- -------- --------\n";
const char kTestHead[] = "\n  File name        method CRC  \n  ---------------- ------ ---- \n";
const char kSummaryPass[] =
    "  ID   type method filesize CRC  \n  ---- ---- ------ -------- ---- \n"
    "  PASS pass pass   unknown  none \n\n";

inline std::string ListRow(const std::string& name, int64_t size, int method, uint32_t arc,
                           uint32_t ext) {
  char buf[256];
  snprintf(buf, sizeof buf, "  %16s %-10lld %s %4x %4x\n", name.c_str(),
           static_cast<long long>(size), Tag(method), arc, ext);
  return buf;
}

inline std::string TestRow(const std::string& name, bool known = true, bool crc = true) {
  char buf[256];
  snprintf(buf, sizeof buf, "  %16s %s%s\n", name.c_str(), known ? "pass   " : "fail   ",
           crc ? "???? " : "NONE ");
  return buf;
}

// Deterministic test data.
inline std::string Text(size_t n) {
  static const char* kWords[] = {"the ", "archive ", "member ", "of ", "library\n",
                                 "solid ", "window ", "checksum, ", "and ", "DOS "};
  std::string s;
  uint32_t x = 12345;
  while (s.size() < n) {
    x = x * 1103515245u + 12345u;
    s += kWords[(x >> 16) % 10];
  }
  s.resize(n);
  return s;
}

inline std::string Binary(size_t n, uint32_t seed = 7) {
  std::string s(n, '\0');
  uint32_t x = seed;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1664525u + 1013904223u;
    // Runs and repeats mixed with noise, so every codec has something to find.
    s[i] = static_cast<char>((i / 64) % 3 == 0 ? 0 : (x >> 24));
  }
  return s;
}

// Runs one codec on `input` through mox-codec ("c" compress, "x" expand); the
// result, or "<failed>" when the tool failed.
inline std::string Codec(int method, const char* direction, const std::string& input) {
  Scratch s;
  s.Write("in", input);
  RunOptions opts;
  opts.program = MoxCodecBin();
  opts.args = {std::to_string(method), direction, "in", "out"};
  opts.cwd = s.dir;
  RunResult r = RunProgram(opts);
  return r.status == 0 ? s.Read("out") : std::string("<failed>");
}

}  // namespace archive_test
