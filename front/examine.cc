/*
 * Extracts, lists or tests an archive by first turning its body into a plain member sequence in a
 * temporary file, then walking that file. A solid body is copied to T1 and expanded into T2; a
 * distributed body needs only the copy. Both flows take the lock before reading the header, and
 * return on a bad header before any temporary file is made. The sequence file must outlive the
 * walk and is deleted right after it.
 */
#include "front/examine.h"

#include <stdio.h>

#include "container/format.h"
#include "container/reader.h"
#include "methods/registry.h"
#include "platform/lock.h"
#include "platform/terminal.h"
#include "platform/progress.h"

namespace {

// Prints the one-row summary of the header's own fields; returns the number of
// fields that failed.
int32_t PrintHeaderTest(const std::string& library, const ArchiveHeader& header) {
  // Runs only after ReadArchiveHeader has succeeded, so the ID column is a fixed PASS. Just layout
  // and method are judged here, giving a result from 0 to 2.
  int32_t errors = 0;
  printf("Testing %s : \n", Shown(library).c_str());
  fputs("  ID   type method filesize CRC  \n"
        "  ---- ---- ------ -------- ---- \n"
        "  PASS ",
        stdout);
  // Stricter than the flows, which look at the low bit alone: layout 3 fails here, yet
  // ExtractLibrary would take it as solid.
  if (header.layout == 0 || header.layout == 1) {
    fputs("pass ", stdout);
  } else {
    fputs("fail ", stdout);
    ++errors;
  }
  if (MethodLongName(MethodFromField(header.method)) != nullptr) {
    fputs("pass   ", stdout);
  } else {
    fputs("fail   ", stdout);
    ++errors;
  }
  fputs("unknown  none \n\n", stdout);
  return errors;
}

}  // namespace

void ReleaseTemps(const TempNames& temps) {
  DeleteTemp(temps.t1);
  DeleteTemp(temps.t2);
}

int ExtractLibrary(const std::string& library, const std::vector<std::string>& files,
                   const TempNames& temps) {
  ArchiveLock lock;
  LockArchive(library, false, false, &lock);
  ProgressSubject(library);
  ArchiveHeader header = {};
  if (ReadArchiveHeader(library.c_str(), &header) != 0) return 1;
  // Every step reports its own failure and the flow goes on as before, but an
  // extraction that did not bring out every matching member intact fails.
  int status = 0;
  if (header.layout & 1) {
    MethodId method = MethodFromField(header.method);
    printf("Scanning %s (solid) : using %s\n", Shown(library).c_str(),
           MethodNameForMessage(method));
    fflush(stdout);
    if (CopyOutBody(library.c_str(), temps.t1.c_str()) != 0) status = 1;
    // Runs even when the copy failed; status stays 1 once set, so a later success can't hide the
    // failure.
    if (RunMethod(method, kExpand, temps.t1.c_str(), temps.t2.c_str()) != 0) status = 1;
  } else {
    printf("Scanning %s (distributed) : \n", Shown(library).c_str());
    fflush(stdout);
    if (CopyOutBody(library.c_str(), temps.t2.c_str()) != 0) status = 1;
  }
  // The walk reads only T2, so T1 can go before the members are written out.
  DeleteTemp(temps.t1);
  if (files.empty()) {
    if (ExtractMembers(temps.t2.c_str(), "*.*") != 0) status = 1;
  } else {
    // Each pattern walks T2 from the start, so a member matching two patterns is extracted twice.
    for (const std::string& pattern : files) {
      if (ExtractMembers(temps.t2.c_str(), pattern.c_str()) != 0) status = 1;
    }
  }
  DeleteTemp(temps.t2);
  return status;
}

int ListLibrary(const std::string& library, bool test, const TempNames& temps) {
  int16_t error_sum = 0;
  ArchiveLock lock;
  LockArchive(library, false, false, &lock);
  ProgressSubject(library);
  ArchiveHeader header = {};
  if (ReadArchiveHeader(library.c_str(), &header) != 0) return 1;
  if (test) {
    int32_t errors = PrintHeaderTest(library, header);
    // A layout of 2 with a known method counts one error and ends the test before any member is
    // read.
    if (errors != 0) {
      printf("Error: %d errors detected in archive\n", errors);
      return 1;
    }
  } else {
    printf("Listing %s : \n", Shown(library).c_str());
  }
  fflush(stdout);
  if (header.layout & 1) {
    fputs("Extracting\r", stdout);
    fflush(stdout);
    CopyOutBody(library.c_str(), temps.t1.c_str());
    RunMethod(MethodFromField(header.method), kExpand, temps.t1.c_str(), temps.t2.c_str());
    // Ten spaces blank out the ten letters of "Extracting" before the table is printed.
    fputs("          \r", stdout);
    DeleteTemp(temps.t1);
    error_sum = static_cast<int16_t>(error_sum + ListMembers(temps.t2.c_str(), test ? 1 : 0));
    DeleteTemp(temps.t2);
  } else {
    // Here the copied body in T1 is itself the member sequence, so T2 is not used.
    CopyOutBody(library.c_str(), temps.t1.c_str());
    error_sum = static_cast<int16_t>(error_sum + ListMembers(temps.t1.c_str(), test ? 1 : 0));
    DeleteTemp(temps.t1);
  }
  return error_sum != 0 ? 1 : 0;
}
