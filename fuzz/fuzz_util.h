// SPDX-License-Identifier: MIT
// Helpers the fuzz targets share: in-memory streams, a scratch directory of
// their own, and quiet standard output.
#pragma once

#include <stdio.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Sends standard output to /dev/null (the codecs and readers print a line per
// member or error); MOXTA_FUZZ_VERBOSE=1 in the environment keeps it, for
// looking at a reproducer.
void QuietStdout();

// A seekable read-write stream in memory (a memfd) holding `size` bytes of
// `data`, positioned at its start. Aborts when no stream can be made.
FILE* MemStream(const uint8_t* data, size_t size);

// Everything written to `f` from its start, read back.
std::string StreamContents(FILE* f);

// A stream that takes every byte and keeps none.
FILE* NullSink();

// Makes a fresh directory under $TMPDIR (else /dev/shm, else /tmp) that is removed at exit, and
// returns its path.
std::string MakeScratchDir();

// Removes `path` and everything below it.
void RemoveTree(const std::string& path);

// Removes everything inside directory `dir`, keeping the directory.
void EmptyDir(const std::string& dir);

// Names in directory `dir` (not recursive), sorted.
std::vector<std::string> ListDir(const std::string& dir);

void WriteWholeFile(const std::string& path, const uint8_t* data, size_t size);
// The file's bytes; `*exists` (when given) says whether it could be opened.
std::string ReadWholeFile(const std::string& path, bool* exists = nullptr);

// Caps every file this process writes at `bytes` (a write past it fails with
// EFBIG instead of raising SIGXFSZ), so a stream that claims gigabytes of output
// stays cheap. libFuzzer handles SIGXFSZ itself unless run with -handle_xfsz=0,
// so a target that relies on the limit ignores the signal again per input.
void LimitFileSize(uint64_t bytes);

// Prints `what` on standard error and aborts: the fuzzer records the input.
[[noreturn]] void Finding(const char* what);
