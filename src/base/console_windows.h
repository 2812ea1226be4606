// Writing UTF-8 text to the standard streams of a Windows process.
#pragma once

#ifdef _WIN32
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace verdalo::base {

/// The two standard output streams.
enum class Stream { kOut = 0, kErr = 1 };

/// What writing to a standard stream needs from Windows; tests give their own.
struct ConsoleApi {
  /// Whether the stream is a console (GetConsoleMode succeeds on its handle).
  std::function<bool(Stream)> isConsole;
  /// WriteConsoleW of the whole text: 0 on success, else the system's error code.
  std::function<unsigned long(Stream, std::wstring_view)> writeWide;
  /// The bytes as they are (a pipe, a file, or a console that refused UTF-16).
  std::function<void(Stream, std::string_view)> writeBytes;
};

/// GetStdHandle, GetConsoleMode, WriteConsoleW and the C stream for the bytes.
ConsoleApi systemConsoleApi();

/// Writes UTF-8 text: a console gets it as UTF-16 through WriteConsoleW, anything else as the
/// bytes. A console that refuses WriteConsoleW is named once on standard error, and that stream
/// gets UTF-8 bytes from then on.
class ConsoleWriter {
 public:
  explicit ConsoleWriter(ConsoleApi api) : api_(std::move(api)) {}
  /// Writes the text to the stream; safe from several threads.
  void write(Stream stream, std::string_view utf8);

 private:
  ConsoleApi api_;
  std::mutex m_;
  bool refused_[2] = {false, false};
  bool told_ = false;
};

/// Runs `beforeEnd` when the console asks the process to end (Ctrl+C, Ctrl+Break, the console
/// window closed, logoff, shutdown), then lets the system's default ending go on. Call once.
void onConsoleEnd(std::function<void()> beforeEnd);

/// Whether the console window would close, with the text in it, the moment the process ends:
/// standard input is a console that no other process uses (the exe was started by a double
/// click, not from a command prompt).
bool consoleEndsWithProcess(bool stdinIsConsole, unsigned long consoleProcesses);

/// When the console ends with the process, asks for a key and waits for it, so that the last
/// lines stay readable.
void holdConsoleForReader();

}  // namespace verdalo::base
#endif
