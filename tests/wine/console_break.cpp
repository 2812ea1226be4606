// Starts a program in this process's console, in a process group of its own, with this process's
// standard handles; on a line on standard input sends that group a Ctrl+Break (the event a
// console sends when the user presses it), then waits for the program and ends with its status.
//   console_break.exe PROGRAM [ARGS...]
#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: console_break PROGRAM [ARGS...]\n");
    return 2;
  }
  // The handles the caller gave (pipes), taken before a console of our own may replace them.
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (GetConsoleWindow() == nullptr && !AllocConsole()) {
    DWORD processes[1];
    if (GetConsoleProcessList(processes, 1) == 0) {
      std::fprintf(stderr, "console_break: no console (%lu)\n", GetLastError());
      return 3;
    }
  }
  std::wstring line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += L' ';
    line += L'"';
    line += argv[i];
    line += L'"';
  }
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  si.hStdInput = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
  si.hStdOutput = out;
  si.hStdError = err;
  SetHandleInformation(out, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  SetHandleInformation(err, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NEW_PROCESS_GROUP,
                      nullptr, nullptr, &si, &pi)) {
    std::fprintf(stderr, "console_break: CreateProcess failed (%lu)\n", GetLastError());
    return 3;
  }
  // Wait for a line (or the end) of our standard input, then break.
  char buf[64];
  DWORD got = 0;
  ReadFile(in, buf, sizeof buf, &got, nullptr);
  if (!GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, pi.dwProcessId)) {
    std::fprintf(stderr, "console_break: GenerateConsoleCtrlEvent failed (%lu)\n", GetLastError());
    TerminateProcess(pi.hProcess, 4);
  }
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  std::fprintf(stderr, "console_break: program ended with 0x%08lX\n", code);
  return static_cast<int>(code);
}
