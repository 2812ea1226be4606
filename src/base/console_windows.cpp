// Console output on Windows: UTF-16 to a console, UTF-8 bytes to everything else.
#include "base/console_windows.h"

#include <windows.h>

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
      api_.writeBytes(Stream::kErr, "控制台拒绝了 Unicode 输出 (WriteConsoleW 错误 " +
                                        std::to_string(error) + ")，改为输出 UTF-8 文本\n");
    }
  }
  api_.writeBytes(stream, utf8);
}

}  // namespace verdalo::base
