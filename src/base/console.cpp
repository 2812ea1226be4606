// Console output and log lines.
#include "base/console.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>

#ifdef _WIN32
#include <windows.h>

#include "base/wide.h"
#else
#include <unistd.h>
#endif

namespace verdalo::base {

namespace {

std::mutex outputMutex;

void writeTo(FILE* stream, std::string_view utf8) {
  std::lock_guard lock(outputMutex);
#ifdef _WIN32
  HANDLE h = GetStdHandle(stream == stdout ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode)) {
    std::wstring wide = wideOfUtf8(utf8);
    DWORD written = 0;
    WriteConsoleW(h, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
#endif
  std::fwrite(utf8.data(), 1, utf8.size(), stream);
  std::fflush(stream);
}

}  // namespace

void writeStdout(std::string_view utf8) { writeTo(stdout, utf8); }
void writeStderr(std::string_view utf8) { writeTo(stderr, utf8); }

void logLine(std::string_view message) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);
  std::string line = stamp;
  line.append(message);
  if (line.empty() || line.back() != '\n') line += '\n';
  writeStderr(line);
}

void fatal(std::string_view message) {
  logLine(message);
  std::exit(1);
}

}  // namespace verdalo::base
