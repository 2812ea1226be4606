#include "input/paste_route.h"

#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <algorithm>
#include <string_view>

#include "base/texts.h"
#include "base/utf8.h"

namespace verdalo::input::paste {

bool RouteOn(const char* value) {
  if (!value) return true;
  const std::string_view v = value;
  return !(v == "off" || v == "0" || v == "no" || v == "false");
}

std::string RouteNote(bool asked, const std::string& unavailable) {
  if (!asked) return base::say(base::Text::kInputRouteOff);
  if (!unavailable.empty()) return base::say(base::Text::kInputRouteUnavailable, {unavailable});
  return base::say(base::Text::kInputRoutePaste);
}

PasteKeys PasteKeysFor(bool layoutHasV) {
  if (layoutHasV) return PasteKeys{XKB_KEY_Control_L, XKB_KEY_v, KEY_LEFTCTRL, KEY_V};
  return PasteKeys{XKB_KEY_Shift_L, XKB_KEY_Insert, KEY_LEFTSHIFT, KEY_INSERT};
}

std::vector<Step> Router::Feed(const x11::XAction& a, bool onLayout) {
  std::vector<Step> out;
  if (a.kind == x11::XAction::Kind::kType && !onLayout) {
    if (on_) {
      base::appendUtf8(pending_, a.cp);
    } else {
      out.push_back(Step{Step::Kind::kDropNotOnLayout, a, {}});
    }
    return out;
  }
  if (auto run = End()) out.push_back(std::move(*run));
  out.push_back(Step{Step::Kind::kPlay, a, {}});
  return out;
}

std::optional<Step> Router::End() {
  if (pending_.empty()) return std::nullopt;
  Step run{Step::Kind::kPaste, {}, std::move(pending_)};
  pending_.clear();
  return run;
}

std::optional<Step> Router::EndIfIdle(Clock::time_point last, Clock::time_point now) {
  if (now - last < kRunGap) return std::nullopt;
  return End();
}

void RestoreClock::ReadStarted(Clock::time_point now) {
  ++reading_;
  last_ = now;
}

void RestoreClock::ReadFinished(Clock::time_point now) {
  if (reading_ > 0) --reading_;
  last_ = now;
}

Clock::time_point RestoreClock::Due() const {
  const Clock::time_point latest = pasted_ + kLongestPaste;
  if (reading_ > 0) return latest;
  if (!last_) return std::min(latest, pasted_ + kFirstReadWait);
  return std::min(latest, *last_ + kHoldAfterRead);
}

std::vector<std::string> TypesToSave(const std::vector<std::string>& offered) {
  static constexpr std::string_view kMeta[] = {"TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS"};
  std::vector<std::string> out;
  if (std::find(offered.begin(), offered.end(), kTextTypes[0]) != offered.end()) out.emplace_back(kTextTypes[0]);
  for (const std::string& mime : offered) {
    if (out.size() >= kMaxSavedTypes) break;
    if (mime.empty() || std::find(std::begin(kMeta), std::end(kMeta), mime) != std::end(kMeta)) continue;
    if (std::find(out.begin(), out.end(), mime) != out.end()) continue;
    out.push_back(mime);
  }
  return out;
}

}  // namespace verdalo::input::paste
