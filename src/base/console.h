// Console output that shows Chinese correctly, and the standard log line form.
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
