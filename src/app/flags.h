// Command-line flags: -remote and -relay, read through the shared flag table.
#pragma once

#include "base/flag_table.h"

#include <string>
#include <vector>

namespace verdalo::app {

/// The parsed flags.
struct Flags {
  bool remote = false;
  std::string relay;
};

/// The outcome of parsing: go on, show help (exit 0) or a usage error (exit 2).
struct FlagResult {
  using Kind = base::FlagOutcome;
  Kind kind = Kind::Ok;
  Flags flags;
  std::string error;  ///< the parser's message, for Kind::Error
};

/// Parses the arguments after the program name; stops at the first non-flag or after "--".
FlagResult parseFlags(const std::vector<std::string>& args);

/// The usage listing for a program invoked as program.
std::string usageText(const std::string& program);

}  // namespace verdalo::app
