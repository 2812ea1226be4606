// Starts a program in a console of its own, with this process's standard handles; on a line on
// standard input presses Ctrl+C in that console (the event reaches every process attached to it,
// as when the user presses the keys), then waits for the program and ends with its status.
//   console_ctrl_c.exe PROGRAM [ARGS...]
// Ctrl+C is the event Wine can raise: it refuses Ctrl+Break (GenerateConsoleCtrlEvent fails).
#include <windows.h>

#include <cstdio>
#include <string>

/// Keeps this process running through the Ctrl+C it raises itself.
BOOL WINAPI ignoreEvent(DWORD /*event*/) { return TRUE; }

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: console_ctrl_c PROGRAM [ARGS...]\n");
    return 2;
  }
  // The handles the caller gave (pipes), taken before a console of our own may replace them.
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  // A console of our own (Wine gives a program started without a terminal a console in name only).
  FreeConsole();
  if (!AllocConsole()) {
    std::fprintf(stderr, "console_ctrl_c: no console (%lu)\n", GetLastError());
    return 3;
  }
  std::wstring line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += L' ';
    line += L'"';
    line += argv[i];
    line += L'"';
  }
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
  si.hStdOutput = out;
  si.hStdError = err;
  SetHandleInformation(out, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  SetHandleInformation(err, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
    std::fprintf(stderr, "console_ctrl_c: CreateProcess failed (%lu)\n", GetLastError());
    return 3;
  }
  SetConsoleCtrlHandler(ignoreEvent, TRUE);
  // Wait for a line (or the end) of our standard input, then press Ctrl+C.
  char buf[64];
  DWORD got = 0;
  ReadFile(in, buf, sizeof buf, &got, nullptr);
  if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) {
    std::fprintf(stderr, "console_ctrl_c: GenerateConsoleCtrlEvent failed (%lu)\n", GetLastError());
    TerminateProcess(pi.hProcess, 4);
  }
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  std::fprintf(stderr, "console_ctrl_c: program ended with 0x%08lX\n", code);
  return static_cast<int>(code);
}
