// Telling of characters a player could not type: one log line at a time, never a flood.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace verdalo::input {

/// At most one line about dropped characters in this period.
inline constexpr std::chrono::seconds kDropLinePeriod{5};

/// Why a character was not typed.
enum class DropReason {
  kNoKeysym,    ///< a control character, surrogate or noncharacter: no key types it
  kNotOnLayout, ///< the active keyboard layout has no key and level for it
  kNoKey,       ///< no key was free to carry it
};

/// Decides the log lines about dropped characters: the first drop is told at once, later ones
/// at most once per kDropLinePeriod, each line counting the drops it was silent about. Pure: the
/// caller passes the time and logs the line. Not thread-safe: the player serialises calls.
class DropReporter {
 public:
  /// The line to log for dropping `cp` at `now`, or nothing while the period has not passed.
  std::optional<std::string> Drop(char32_t cp, DropReason why, std::chrono::steady_clock::time_point now);

 private:
  std::optional<std::chrono::steady_clock::time_point> last_;
  std::uint64_t silent_ = 0;  ///< drops since the last line that no line told of
};

/// Logs the line `reporter` gives for dropping `cp` now, if it gives one.
void TellDrop(DropReporter& reporter, char32_t cp, DropReason why);

/// "U+20AC" for a code point: at least four upper-case hexadecimal digits.
std::string CodePointName(char32_t cp);

}  // namespace verdalo::input
