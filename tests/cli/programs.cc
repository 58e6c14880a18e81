// SPDX-License-Identifier: MIT
#include "tests/cli/programs.h"

// The build passes the programs' paths.
std::string NativeMoxtaBin() { return MOXTA_BIN; }
std::string NativeMoxtaxBin() { return MOXTAX_BIN; }
std::string NativeMoxCodecBin() { return MOXCODEC_BIN; }

// The mode is asked on every call and WindowsBin() is consulted only in Windows mode, so a native
// run needs no Windows directory.
std::string MoxtaBin() { return WindowsMode() ? WindowsBin() + "/moxta.exe" : MOXTA_BIN; }
std::string MoxtaxBin() { return WindowsMode() ? WindowsBin() + "/moxtax.exe" : MOXTAX_BIN; }
std::string MoxCodecBin() { return WindowsMode() ? WindowsBin() + "/mox-codec.exe" : MOXCODEC_BIN; }

namespace {

// `edition_line` comes without a newline: the two added here end it and leave one blank line, so
// tests append the first line of a run's own output directly.
std::string Banner(const std::string& edition_line) {
  return "        -----========= MOXTA ===========------------------------------\n"
         "MOXTA archiver version 0.93:169\n" +
         edition_line + "\n\n";
}

// Starts with a space because the program name is put straight in front: "moxta" gives "moxta
// <process option>".
const char kUsageHead[] =
    " <process option>  [optimal parameters] \n"
    "        <library filename> [files [files ...]]\n"
    "process option:\n";

}  // namespace

// The padding is part of the expected output, which tests compare byte for byte: 53 spaces here,
// 52 for the extraction-only edition.
std::string MoxtaBanner() { return Banner(std::string(53, ' ') + "Optimized version"); }
std::string MoxtaxBanner() { return Banner(std::string(52, ' ') + "Extraction-only version"); }

std::string MoxtaUsage(const std::string& program) {
  return program + kUsageHead +
         "    A  : Add files to the archive\n"
         "    E  : Extract files from the archive\n"
         "    V  : View the contents of the archive\n"
         "    T  : Test the contents of the archive\n"
         "    M  : Move files to the archive (+)\n"
         "    Z  : Add comment to the archive\n"
         "    S  : Create self-extracting archive\n"
         "    C  : Convert archives (+)\n"
         "Optimal parameters:\n"
         "    -S     : Create SOLID archive\n"
         "    -Cn    : Change compression method\n"
         "    -A     : Analytic mode (+)\n"
         "    -Pname : Pack with <name> (e.g. -PLHA for LHA)\n";
}

// The parameter heading stays although no entries follow it, so the text ends right after that
// line.
std::string MoxtaxUsage(const std::string& program) {
  return program + kUsageHead +
         "    E  : Extract files from the archive\n"
         "    V  : View the contents of the archive\n"
         "    T  : Test the contents of the archive\n"
         "Optimal parameters:\n";
}
