// SPDX-License-Identifier: MIT
// mox-launch PROGRAM ARGV0 [ARGS...]: runs the Windows program PROGRAM with
// argument zero ARGV0 and the arguments ARGS exactly as given, and exits with
// its exit status. The command-level tests start the Windows programs under
// Wine through it, since Wine itself puts the program's path in argument zero.
// A variable MOXTA_WIN_ENV_NAME=VALUE sets NAME for the program: Wine sets some
// variables (COMSPEC) itself, whatever the Unix environment holds.
#include <windows.h>

#include <string>

namespace {

// Appends `arg` so that the C library's parser gives it back unchanged.
void AppendQuoted(std::wstring* line, const std::wstring& arg, bool first) {
  if (!line->empty()) *line += L' ';
  if (first || (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos)) {
    *line += arg;  // argument zero is read up to the first blank, without escapes
    return;
  }
  *line += L'"';
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are doubled before a quote (which itself gets one).
    line->append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    *line += c;
  }
  line->append(2 * backslashes, L'\\');
  *line += L'"';
}

// Sets NAME=VALUE for every MOXTA_WIN_ENV_NAME=VALUE.
void PassVariables() {
  static const wchar_t kPrefix[] = L"MOXTA_WIN_ENV_";
  const size_t prefix = sizeof kPrefix / sizeof kPrefix[0] - 1;
  wchar_t* block = GetEnvironmentStringsW();
  std::wstring found;
  for (const wchar_t* e = block; *e; e += wcslen(e) + 1) {
    if (wcsncmp(e, kPrefix, prefix) == 0) found += std::wstring(e + prefix) + L'\n';
  }
  FreeEnvironmentStringsW(block);
  for (size_t at = 0, end; (end = found.find(L'\n', at)) != std::wstring::npos; at = end + 1) {
    std::wstring kv = found.substr(at, end - at);
    size_t eq = kv.find(L'=');
    if (eq != std::wstring::npos) SetEnvironmentVariableW(kv.substr(0, eq).c_str(), kv.c_str() + eq + 1);
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 125;
  PassVariables();
  std::wstring line;
  for (int i = 2; i < argc; ++i) AppendQuoted(&line, argv[i], i == 2);
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi;
  // Wine now and then fails to create a process under load: tried again.
  for (int tries = 1;
       !CreateProcessW(argv[1], &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
       ++tries) {
    if (tries == 5) return 126;
    Sleep(200);
  }
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD status = 1;
  GetExitCodeProcess(pi.hProcess, &status);
  return static_cast<int>(status);
}
