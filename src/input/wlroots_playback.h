// How a Windows INPUT record is played through wlroots' virtual pointer and virtual keyboard:
// pure translation into protocol requests, with the keymap, modifier state and pointer position
// the player keeps.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "input/dropped_text.h"
#include "input/input.h"
#include "input/wayland_keymap.h"
#include "input/x11_playback.h"

namespace verdalo::input::wlroots {

/// Linux input button codes (BTN_LEFT, BTN_RIGHT, BTN_MIDDLE) that wl_pointer carries.
inline constexpr std::uint32_t kBtnLeft = 0x110;
inline constexpr std::uint32_t kBtnRight = 0x111;
inline constexpr std::uint32_t kBtnMiddle = 0x112;

/// wl_pointer axes.
inline constexpr std::uint32_t kAxisVertical = 0;
inline constexpr std::uint32_t kAxisHorizontal = 1;

/// The scroll distance of one wheel step, in surface units, as libinput reports a wheel click.
inline constexpr double kScrollPerStep = 15.0;

/// One request (or group of requests) to the compositor.
struct Step {
  enum class Kind {
    kMotionAbsolute,  ///< motion_absolute(x, y, xExtent, yExtent), then frame
    kMotion,          ///< motion(x, y) relative, then frame
    kButton,          ///< button(code, press), then frame
    kAxis,            ///< axis_source(wheel), axis_discrete(axis, steps * kScrollPerStep, steps), frame
    kKeymap,          ///< upload the keymap text anew
    kKey,             ///< key(code, press)
    kModifiers,       ///< modifiers(depressed, 0, locked, 0)
    kDrop,            ///< nothing is sent: code point `cp` could not be typed (`code`: a DropReason)
  };
  Kind kind = Kind::kMotion;
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t xExtent = 0;
  std::int64_t yExtent = 0;
  std::uint32_t code = 0;  ///< button code, wl_pointer axis, or evdev key code
  bool press = false;
  std::int32_t steps = 0;  ///< wheel steps; positive is down or right, as Wayland counts them
  std::uint32_t depressed = 0;
  std::uint32_t locked = 0;
  char32_t cp = 0;

  friend bool operator==(const Step&, const Step&) = default;
};

/// Turns records into steps. The pointer position is our own: wlroots does not tell it, so it
/// starts at the centre of the layout and follows every move we make. Not thread-safe: the
/// player serialises calls.
class RecordTranslator {
 public:
  /// `layout` is the output layout's bounding box when the player opens.
  explicit RecordTranslator(const Rect& layout);

  /// The steps for one record; `layout` is the output layout's bounding box now.
  std::vector<Step> Translate(const RawInput& record, const Rect& layout);

  /// Where our pointer is, in layout pixels.
  Point Cursor() const { return cursor_; }

  /// The keymap to upload; the one to start with before any step.
  const wayland::VirtualKeymap& Keymap() const { return keymap_; }

 private:
  void Key(std::vector<Step>& out, std::uint16_t vk, std::uint32_t keysym, bool press);
  void Type(std::vector<Step>& out, std::uint32_t keysym, char32_t cp);
  bool PlaceKey(std::vector<Step>& out, std::uint32_t keysym, std::uint32_t& code);
  Step Modifiers() const;

  x11::RecordTranslator records_;
  wayland::VirtualKeymap keymap_;
  Point cursor_;
  std::uint32_t depressed_ = 0;
  std::uint32_t locked_ = 0;
  std::unordered_map<std::uint16_t, std::uint32_t> heldByVk_;  ///< key code each held virtual key went to
};

}  // namespace verdalo::input::wlroots
