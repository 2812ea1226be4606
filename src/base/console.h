// Console output that shows Chinese correctly, and the standard log line form.
//
// src/base: the bottom layer of the program. Console and log lines, UTF-8/UTF-16 conversion on
// Windows and the one-shot signal. It uses only the standard library and the operating system;
// every other folder may use it, and it uses none of them.
#pragma once

#include <string_view>

namespace verdalo::base {

/// Writes UTF-8 text to standard output (a Windows console gets it as UTF-16).
void writeStdout(std::string_view utf8);
/// Writes UTF-8 text to standard error (a Windows console gets it as UTF-16).
void writeStderr(std::string_view utf8);
/// Writes "YYYY/MM/DD HH:MM:SS message" and a line break to standard error.
void logLine(std::string_view message);
/// Logs the message and ends the process with status 1.
[[noreturn]] void fatal(std::string_view message);

}  // namespace verdalo::base
