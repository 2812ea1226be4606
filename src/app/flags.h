// Command-line flags: -remote and -relay, read through the shared flag table.
#pragma once

#include "base/flag_table.h"
#include "base/language.h"

#include <string>
#include <string_view>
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
  std::string error;  ///< the parser's message in the chosen language, for Kind::Error
  bool withUsage = true;  ///< for Kind::Error: the usage listing follows the message
};

/// The Windows way to ask for the usage listing, taken as "-h" when it is the first argument.
inline constexpr std::string_view kSlashHelp = "/?";

/// Parses the arguments after the program name; stops at the first non-flag or after "--".
/// A -relay value that is not a ws:// or wss:// address with a host is an error of one line
/// without the usage listing. A usage error is worded in lang.
FlagResult parseFlags(const std::vector<std::string>& args, base::Language lang = base::language());

/// The usage listing, in lang, for a program invoked as program.
std::string usageText(const std::string& program, base::Language lang = base::language());

}  // namespace verdalo::app
