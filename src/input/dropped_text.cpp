/*
 * Turns dropped characters into log lines at a limited rate: Drop either builds a line or counts
 * the drop for the next one, and TellDrop supplies the time and logs.
 */
#include "input/dropped_text.h"

#include <cstdio>

#include "base/console.h"
#include "base/texts.h"

namespace verdalo::input {

std::string CodePointName(char32_t cp) {
  // Eight digits at most, plus the prefix and terminator, need 11 bytes.
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
  return buf;
}

std::optional<std::string> DropReporter::Drop(char32_t cp, DropReason why, std::chrono::steady_clock::time_point now) {
  // Drops at 0, 1, 2 and 6 s give lines at 0 and 6 s, the second counting 2 more.
  if (last_ && now - *last_ < kDropLinePeriod) {
    ++silent_;
    return std::nullopt;
  }
  const base::Text reason = why == DropReason::kNoKeysym      ? base::Text::kInputDropNoKeysym
                            : why == DropReason::kNotOnLayout ? base::Text::kInputDropNotOnLayout
                                                              : base::Text::kInputDropNoKey;
  std::string line = base::say(base::Text::kInputDropped, {CodePointName(cp), base::say(reason)});
  if (silent_ > 0) line += base::say(base::Text::kInputDroppedMore, {std::to_string(silent_)});
  last_ = now;
  silent_ = 0;
  return line;
}

void TellDrop(DropReporter& reporter, char32_t cp, DropReason why) {
  if (auto line = reporter.Drop(cp, why, std::chrono::steady_clock::now())) base::logLine(*line);
}

}  // namespace verdalo::input
