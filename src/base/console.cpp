// Console output and log lines.
#include "base/console.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>

#ifdef _WIN32
#include "base/console_windows.h"
#endif

namespace verdalo::base {

namespace {

#ifndef _WIN32
// Sends program text to the standard streams, with writeTo as the single path for plain output,
// log lines and fatal errors. This mutex covers both the write and the flush, so texts from
// different threads do not mix. A log line is assembled completely before it is handed over, which
// keeps its stamp and message together.
std::mutex outputMutex;
#endif

void writeTo(FILE* stream, std::string_view utf8) {
#ifdef _WIN32
  // Lives until the process ends, so output from threads still running at exit stays safe.
  static auto* writer = new ConsoleWriter(systemConsoleApi());
  writer->write(stream == stdout ? Stream::kOut : Stream::kErr, utf8);
#else
  std::lock_guard lock(outputMutex);
  std::fwrite(utf8.data(), 1, utf8.size(), stream);
  std::fflush(stream);
#endif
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
  // A message that already ends in a line break gets no second one.
  if (line.empty() || line.back() != '\n') line += '\n';
  writeStderr(line);
}

void fatal(std::string_view message) {
  logLine(message);
#ifdef _WIN32
  // Must come after the message is logged and before the exit, while the console window is still
  // open.
  holdConsoleForReader();
#endif
  std::exit(1);
}

}  // namespace verdalo::base
