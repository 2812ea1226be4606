// Console output on Windows: UTF-16 to a console, UTF-8 bytes to everything else.
#include "base/console_windows.h"

#include <windows.h>

#include "base/console.h"
#include "base/texts.h"
#include "base/wide.h"

namespace verdalo::base {

namespace {

HANDLE handleOf(Stream s) {
  return GetStdHandle(s == Stream::kOut ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

}  // namespace

ConsoleApi systemConsoleApi() {
  ConsoleApi api;
  api.isConsole = [](Stream s) {
    HANDLE h = handleOf(s);
    DWORD mode = 0;
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
  };
  api.writeWide = [](Stream s, std::wstring_view text) -> unsigned long {
    HANDLE h = handleOf(s);
    while (!text.empty()) {
      DWORD written = 0;
      if (!WriteConsoleW(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) {
        return GetLastError() != 0 ? GetLastError() : ERROR_GEN_FAILURE;
      }
      if (written == 0) return ERROR_WRITE_FAULT;
      text.remove_prefix(written);
    }
    return 0;
  };
  // Straight to the handle: the C streams' text mode would turn every "\n" into "\r\n".
  api.writeBytes = [](Stream s, std::string_view bytes) {
    HANDLE h = handleOf(s);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
    while (!bytes.empty()) {
      DWORD written = 0;
      if (!WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
          written == 0) {
        return;
      }
      bytes.remove_prefix(written);
    }
  };
  return api;
}

namespace {

/// What runs when the console asks the process to end; set once, never freed.
std::function<void()>* consoleEndAction = nullptr;

/// Runs on a thread of its own that Windows starts for each control event.
BOOL WINAPI onControlEvent(DWORD /*event*/) {
  if (consoleEndAction != nullptr) (*consoleEndAction)();
  return FALSE;  // the next handler, the system's default, ends the process
}

}  // namespace

void onConsoleEnd(std::function<void()> beforeEnd) {
  consoleEndAction = new std::function<void()>(std::move(beforeEnd));
  SetConsoleCtrlHandler(onControlEvent, TRUE);
}

bool consoleEndsWithProcess(bool stdinIsConsole, unsigned long consoleProcesses) {
  return stdinIsConsole && consoleProcesses == 1;
}

void holdConsoleForReader() {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  const bool stdinIsConsole =
      in != nullptr && in != INVALID_HANDLE_VALUE && GetConsoleMode(in, &mode) != 0;
  DWORD processes[2];
  if (!consoleEndsWithProcess(stdinIsConsole, GetConsoleProcessList(processes, 2))) return;
  writeStderr(say(Text::kPressAnyKey) + "\n");
  FlushConsoleInputBuffer(in);
  for (;;) {
    INPUT_RECORD record;
    DWORD read = 0;
    if (!ReadConsoleInputW(in, &record, 1, &read) || read == 0) return;
    if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) return;
  }
}

void ConsoleWriter::write(Stream stream, std::string_view utf8) {
  std::lock_guard lock(m_);
  const auto i = static_cast<int>(stream);
  if (!refused_[i] && api_.isConsole(stream)) {
    const unsigned long error = api_.writeWide(stream, wideOfUtf8(utf8));
    if (error == 0) return;
    // The console takes no UTF-16 (a redirected or emulated console can do this): say so once,
    // then give this stream the bytes. A partly written text may repeat its start.
    refused_[i] = true;
    if (!told_) {
      told_ = true;
      api_.writeBytes(Stream::kErr, say(Text::kConsoleRefused, {std::to_string(error)}) + "\n");
    }
  }
  api_.writeBytes(stream, utf8);
}

}  // namespace verdalo::base
