// Command-line flags read from a table: one row per flag (name, kind, target, default, help)
// drives both the parsing of the arguments and the usage listing, for both programs.
//
// Syntax: a flag is "-name" or "--name"; a value follows as "-name=value" or, for every kind but
// a switch, as the next argument; a switch takes a value only after "=". The flags end at "--",
// at "-" or at the first argument without a leading dash. "-h" and "-help" (with any value)
// ask for the usage listing unless the table defines them.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace verdalo::base {

/// What a flag holds: whether it takes a value and the word its usage line shows.
enum class FlagKind { Switch, String, Int, Duration };

/// One row of a program's flag table.
struct Flag {
  std::string_view name;  ///< without dashes
  FlagKind kind;
  /// Stores a value given on the command line into the target; false when it is malformed.
  std::function<bool(const std::string&)> set;
  std::string defaultText;  ///< the target's value as the listing shows it; empty when zero
  std::string_view help;    ///< the usage text
};

/// A switch: true when given alone; "=" takes 1, 0, t, f, true, false, TRUE, FALSE, True, False.
Flag switchFlag(std::string_view name, bool& target, std::string_view help);

/// A string taken as it is; `valid`, when given, refuses malformed values.
Flag stringFlag(std::string_view name, std::string& target, std::string_view help,
                std::function<bool(std::string_view)> valid = {});

/// A decimal count (digits only) within [min, max], stored through `store`; `current` is the
/// default the listing shows.
Flag countFlag(std::string_view name, std::uint64_t current, std::uint64_t min, std::uint64_t max,
               std::string_view help, std::function<void(std::uint64_t)> store);

/// A decimal count (digits only) within [min, max] into an unsigned target; max must fit T.
template <class T>
Flag intFlag(std::string_view name, T& target, std::uint64_t min, std::uint64_t max,
             std::string_view help) {
  return countFlag(name, target, min, max, help,
                   [&target](std::uint64_t n) { target = static_cast<T>(n); });
}

/// A duration such as "30s", "1m30s", "250ms" or "2h" (parseDuration), never zero.
Flag durationFlag(std::string_view name, std::chrono::milliseconds& target, std::string_view help);

/// The outcome of reading the arguments: go on, show help (exit 0) or a usage error (exit 2).
enum class FlagOutcome { Ok, Help, Error };

/// What was wrong with the arguments, for a program that words the message itself.
enum class FlagProblem { None, BadSyntax, Undefined, BadBool, NeedsArg, BadValue };

/// What parseFlagTable found.
struct FlagParse {
  FlagOutcome kind = FlagOutcome::Ok;
  std::string error;  ///< the parser's message in English, for FlagOutcome::Error
  FlagProblem problem = FlagProblem::None;
  std::string word;   ///< the flag's name, or the whole argument for BadSyntax
  std::string value;  ///< the refused value, quoted, for BadBool and BadValue
};

/// Reads the arguments after the program name into the table's targets, left to right; stops at
/// the first error, at a help flag or where the flags end.
FlagParse parseFlagTable(const std::vector<Flag>& table, const std::vector<std::string>& args);

/// The usage listing: "Usage of <program>:" and, per flag in name order, "  -name type" and
/// "    \t<help>" with " (default X)" when the default is not the zero value.
std::string flagUsage(std::string_view program, std::vector<Flag> table);

/// A decimal count with no sign and no other characters; nullopt when malformed or above max.
std::optional<std::uint64_t> parseCount(std::string_view text, std::uint64_t max);

/// A duration such as "30s", "1m30s", "250ms" or "2h"; nullopt when malformed, zero or above a week.
std::optional<std::chrono::milliseconds> parseDuration(std::string_view text);

/// A positive duration as parseDuration reads it back: "250ms", "30s", "1m30s", "1h0m0s",
/// "1.5s"; "0s" for zero or less.
std::string formatDuration(std::chrono::milliseconds d);

}  // namespace verdalo::base
