// SPDX-License-Identifier: MIT
#include "platform/interpreter.h"

#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include "platform/win32.h"

namespace moxta {

namespace {

// cmd.exe from the system directory, never one that happens to lie in the
// current directory.
std::wstring SystemInterpreter() {
  wchar_t dir[MAX_PATH];
  UINT n = GetSystemDirectoryW(dir, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return L"cmd.exe";
  return std::wstring(dir) + L"\\cmd.exe";
}

// The child gets the run's standard input, output and error, and no other handle.
void PassStandardHandles(STARTUPINFOW* si) {
  si->dwFlags |= STARTF_USESTDHANDLES;
  si->hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si->hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  si->hStdError = GetStdHandle(STD_ERROR_HANDLE);
  for (HANDLE h : {si->hStdInput, si->hStdOutput, si->hStdError}) {
    if (h != nullptr && h != INVALID_HANDLE_VALUE) {
      SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    }
  }
}

}  // namespace

int RunCommandInterpreter(const std::string& command_line) {
  const char* comspec = getenv("COMSPEC");
  std::wstring shell = (comspec && *comspec) ? Wide(comspec) : SystemInterpreter();
  fflush(stdout);
  fflush(stderr);
  // cmd.exe takes the first and the last quote off what follows /c, so the
  // command line reaches it unchanged, its own quotes included.
  std::wstring line = L"\"" + shell + L"\" /c \"" + Wide(command_line.c_str()) + L"\"";
  std::vector<wchar_t> buf(line.begin(), line.end());
  buf.push_back(L'\0');
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  PassStandardHandles(&si);
  PROCESS_INFORMATION pi;
  if (!CreateProcessW(nullptr, buf.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
    return 1;
  }
  CloseHandle(pi.hThread);
  DWORD status = 1;
  if (WaitForSingleObject(pi.hProcess, INFINITE) != WAIT_OBJECT_0 ||
      !GetExitCodeProcess(pi.hProcess, &status)) {
    status = 1;
  }
  CloseHandle(pi.hProcess);
  return status == 0 ? 0 : 1;
}

bool StaysQuoted(const std::string& value) {
  for (unsigned char c : value) {
    if (c == '\'' || c == '"' || c == '%' || (c >= 0x01 && c <= 0x1F) || c == 0x7F) return false;
  }
  return true;
}

}  // namespace moxta
