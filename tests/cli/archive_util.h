// SPDX-License-Identifier: MIT
// Test-side knowledge of the archive format: hand-made archives (records from
// tests/support), the expected table rows, test data, and the codecs run through the
// mox-codec tool.
#pragma once

#include <stdio.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/cli/programs.h"
#include "tests/support/records.h"

namespace archive_test {

using records::Checksum;
using records::Encode;
using records::Entry;
using records::Header;
using records::Le32;
using records::ReadLe32;

// A record and its data as a solid inner library holds them (stored, both CRCs).
inline std::string StoredMember(const std::string& name, const std::string& data) {
  Entry e;
  e.name = name;
  e.stored_size = static_cast<uint32_t>(data.size());
  e.arc_crc = e.ext_crc = Checksum(data);
  e.arc_crc_set = e.ext_crc_set = 1;
  return Encode(e) + data;
}

// A distributed archive whose members are `body` (records and data), with an
// optional comment; the body checksum is set when there is a comment.
inline std::string Distributed(const std::string& body, const std::string& comment = "") {
  Header h;
  if (!comment.empty()) {
    h.body_crc = Checksum(body);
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
// result, or "<failed>" when the tool failed. The build's own mox-codec, also
// in Windows mode: the streams are the same on both systems, and what a test
// expects should not hang on Wine.
inline std::string Codec(int method, const char* direction, const std::string& input) {
  Scratch s;
  s.Write("in", input);
  RunOptions opts;
  opts.program = NativeMoxCodecBin();
  opts.args = {std::to_string(method), direction, "in", "out"};
  opts.cwd = s.dir;
  RunResult r = RunProgram(opts);
  return r.status == 0 ? s.Read("out") : std::string("<failed>");
}

}  // namespace archive_test
