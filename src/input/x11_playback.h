// How a Windows INPUT record is played on an X server: pure translation into X actions.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "input/input.h"
#include "input/records.h"

namespace verdalo::input::x11 {

/// X pointer buttons: left, middle, right, then the wheel buttons.
inline constexpr unsigned kButtonLeft = 1;
inline constexpr unsigned kButtonMiddle = 2;
inline constexpr unsigned kButtonRight = 3;
inline constexpr unsigned kButtonWheelUp = 4;
inline constexpr unsigned kButtonWheelDown = 5;
inline constexpr unsigned kButtonWheelLeft = 6;
inline constexpr unsigned kButtonWheelRight = 7;

/// Wheel units in one notch (one click of a wheel button).
inline constexpr std::int64_t kWheelNotch = 120;
/// At most this many notches are clicked for one record; the excess is dropped.
inline constexpr std::int64_t kMaxNotchesPerRecord = 1000;

using input::PixelFromNormalised;

/// Sums the wheel amounts of one axis and hands out whole notches, keeping the remainder.
class WheelAccumulator {
 public:
  /// Adds an amount; returns the whole notches now due (negative for backward or left).
  std::int64_t Add(std::int32_t amount);

 private:
  std::int64_t rest_ = 0;
};

/// Joins text-unit records into code points; a surrogate pair's two presses give one.
class TextUnitJoiner {
 public:
  /// The code point to type for this record, if any: presses type, releases never do.
  std::optional<char32_t> Feed(std::uint16_t unit, bool release);

 private:
  std::optional<std::uint16_t> high_;
};

/// The keysym of a virtual-key code (US layout for the punctuation keys); 0 when none.
std::uint32_t KeysymForVk(std::uint16_t vk);

/// The keysym that types a code point, as xkbcommon's xkb_utf32_to_keysym gives it: the named
/// keysym where one exists (0x20ac EuroSign for U+20AC), else 0x01000000 + the code point; 0 for
/// control characters without a key, surrogates and noncharacters. Line feed and carriage return
/// type Return, tab Tab, backspace BackSpace.
std::uint32_t KeysymForCodePoint(char32_t cp);

/// One step on the X server.
struct XAction {
  enum class Kind {
    kMoveTo,  ///< absolute motion to (x, y) on the root window
    kMoveBy,  ///< relative motion by (x, y)
    kButton,  ///< press or release `button`
    kKey,     ///< press or release the key of virtual-key `vk`, whose keysym is `keysym`
    kType,    ///< press and release a key that types `keysym`, the keysym of code point `cp`
    kDrop,    ///< code point `cp` has no keysym: nothing is typed
  };
  Kind kind = Kind::kMoveTo;
  std::int64_t x = 0;
  std::int64_t y = 0;
  unsigned button = 0;
  bool press = false;
  std::uint16_t vk = 0;
  std::uint32_t keysym = 0;
  char32_t cp = 0;

  friend bool operator==(const XAction&, const XAction&) = default;
};

/// Turns records into X actions; keeps the wheel remainders, a pending high surrogate and which
/// buttons it has pressed: a release of a button that is not down gives no action (a compositor
/// warns about an unmatched release, or hands it to the focused window). Not thread-safe: the
/// player serialises calls.
class RecordTranslator {
 public:
  /// The actions for one record; `root` is the root window's size, used by absolute moves.
  std::vector<XAction> Translate(const RawInput& record, const Rect& root);

 private:
  WheelAccumulator vertical_;
  WheelAccumulator horizontal_;
  TextUnitJoiner text_;
  unsigned buttonsDown_ = 0;  ///< bit (1 << button) for each of left, middle and right held down
};

}  // namespace verdalo::input::x11
