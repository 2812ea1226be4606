// The clipboard route for characters the active layout lacks: which characters are pasted
// instead of typed, in order with the keys around them, and when the user's clipboard may be
// given back. Pure: the desktop players do the clipboard and key I/O.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "input/dropped_text.h"
#include "input/x11_playback.h"

namespace verdalo::input::paste {

using Clock = std::chrono::steady_clock;

/// How long the pasted text stays offered after the last read of it finished: GTK 3 reads twice
/// per paste and drops the paste when the clipboard changes while it still reads.
inline constexpr std::chrono::milliseconds kHoldAfterRead{500};
/// How long after the paste keys the first read may take before the clipboard is given back
/// anyway (the focused program took the keys for something else).
inline constexpr std::chrono::milliseconds kFirstReadWait{1500};
/// The longest one paste keeps the user's clipboard, reads still coming or not.
inline constexpr std::chrono::milliseconds kLongestPaste{5000};
/// A run of characters to paste is pasted once no record has come for this long: the records of
/// one text come back to back, and any other action pastes the run before it at once.
inline constexpr std::chrono::milliseconds kRunGap{30};
/// At most this many of the user's clipboard types are saved, and at most this many bytes in all.
inline constexpr std::size_t kMaxSavedTypes = 32;
inline constexpr std::size_t kMaxSavedBytes = 16 * 1024 * 1024;
/// How long reading one of the user's clipboard types may take.
inline constexpr std::chrono::milliseconds kSaveReadWait{1000};

/// The types the pasted text is offered as: UTF-8 text under the names GTK, Qt and X programs ask for.
inline constexpr const char* kTextTypes[] = {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING", "STRING",
                                             "TEXT"};

/// True unless `value` (VERDALO_CLIPBOARD; null when unset) turns the clipboard route off
/// ("off", "0", "no", "false").
bool RouteOn(const char* value);

/// The part of a player's note that says how characters the layout lacks are typed: pasted, or
/// dropped because the route is off (`asked` false) or `unavailable` (the reason; empty if not).
std::string RouteNote(bool asked, const std::string& unavailable);

/// The paste shortcut: a modifier held around a key, as keysyms, with the evdev keys that carry
/// them on a US keyboard (for a keymap index that lacks them).
struct PasteKeys {
  std::uint32_t modifier = 0;
  std::uint32_t key = 0;
  std::uint32_t modifierCode = 0;
  std::uint32_t keyCode = 0;

  friend bool operator==(const PasteKeys&, const PasteKeys&) = default;
};

/// Ctrl+V where the active layout has a v: the paste shortcut of GTK, Qt, LibreOffice, browsers
/// and Electron programs. Else (Cyrillic, Greek, ... alone) Shift+Insert: every layout has Insert,
/// and GTK and Qt entries and browsers paste the clipboard with it, while a Ctrl with the key where
/// V would be is no paste for GTK on a layout without Latin letters.
PasteKeys PasteKeysFor(bool layoutHasV);

/// One step for the player: play an action, paste a text, or tell of a dropped character.
struct Step {
  enum class Kind { kPlay, kPaste, kDropNotOnLayout };
  Kind kind = Kind::kPlay;
  x11::XAction action;  ///< kPlay: the action; kDropNotOnLayout: the kType action not typed
  std::string text;     ///< kPaste: UTF-8

  friend bool operator==(const Step&, const Step&) = default;
};

/// Splits a player's actions into key steps and paste runs: a character the layout lacks (a
/// kType action the player says is not on it) joins the pending run, which is pasted as one text
/// before the next action of any other kind and at the end of a text, so everything arrives in
/// the order typed. With the route off such a character is dropped instead. Not thread-safe.
class Router {
 public:
  explicit Router(bool routeOn) : on_(routeOn) {}

  /// The steps due for action `a`; `onLayout` tells whether a kType action has a key.
  std::vector<Step> Feed(const x11::XAction& a, bool onLayout);
  /// The pending run as a paste step, at the end of a text; nothing when there is none.
  std::optional<Step> End();
  /// True while characters wait to be pasted.
  bool Pending() const { return !pending_.empty(); }
  /// The pending run when the last record came at `last` and it is `now`: once kRunGap has passed.
  std::optional<Step> EndIfIdle(Clock::time_point last, Clock::time_point now);

 private:
  bool on_;
  std::string pending_;
};

/// Carries out one step: `play(action)`, `pasteText(text)`, or the drop told through `drops`.
template <typename Play, typename PasteText>
void Carry(const Step& s, DropReporter& drops, Play&& play, PasteText&& pasteText) {
  switch (s.kind) {
    case Step::Kind::kPlay: play(s.action); break;
    case Step::Kind::kPaste: pasteText(s.text); break;
    case Step::Kind::kDropNotOnLayout: TellDrop(drops, s.action.cp, DropReason::kNotOnLayout); break;
  }
}

/// Decides when the user's clipboard may be given back after the paste keys: once no read of the
/// offered text has started or finished for kHoldAfterRead, and none is in progress; at the latest
/// kFirstReadWait after the keys when nothing reads, kLongestPaste after them in any case.
class RestoreClock {
 public:
  /// The paste keys were sent at `pasted`.
  explicit RestoreClock(Clock::time_point pasted) : pasted_(pasted) {}

  /// A program started reading the offered text.
  void ReadStarted(Clock::time_point now);
  /// A read finished (written and closed, or failed).
  void ReadFinished(Clock::time_point now);
  /// When the clipboard may be given back; a read in progress holds it until kLongestPaste.
  Clock::time_point Due() const;

 private:
  Clock::time_point pasted_;
  std::optional<Clock::time_point> last_;  ///< the last start or end of a read
  int reading_ = 0;
};

/// One type of the user's clipboard with its bytes, as saved before a paste.
struct SavedType {
  std::string mime;
  std::string bytes;
};

/// The types worth saving of those the clipboard's owner offers: UTF-8 text first (what every
/// program asks for, saved even when a later read fails), then the rest in the owner's order;
/// duplicates and the X selection's own meta targets (TARGETS, MULTIPLE, TIMESTAMP,
/// SAVE_TARGETS) left out, at most kMaxSavedTypes.
std::vector<std::string> TypesToSave(const std::vector<std::string>& offered);

}  // namespace verdalo::input::paste
