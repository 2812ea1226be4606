// Which key of a compositor's keymap types a keysym, and which modifier keys it needs (Linux only).
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

struct xkb_keymap;

namespace verdalo::input::kde {

/// The keys to hold, then the key to press, that type one keysym; evdev codes (xkb code − 8).
struct KeyStroke {
  std::vector<std::uint32_t> modifiers;  ///< Shift and/or AltGr keys, pressed in this order
  std::uint32_t key = 0;
};

/// An index of the first layout of a keymap: keysym → the lowest level that types it (keys of
/// the X core range first), and the
/// character of each keysym (xkb_keysym_to_utf32) → the lowest level that types it, so a
/// character is found whether the layout lists it under its named keysym or its Unicode one.
class KeymapIndex {
 public:
  /// Indexes `keymap` (not kept); keysyms reachable only with modifiers other than Shift and
  /// AltGr (Level 3) are left out.
  explicit KeymapIndex(xkb_keymap* keymap);
  KeymapIndex() = default;

  /// The stroke that types `keysym`, if the keymap has it; else the stroke of a keysym of the
  /// keymap that types the character `cp` (0: none).
  std::optional<KeyStroke> Stroke(std::uint32_t keysym, char32_t cp = 0) const;

  /// The keysym under which the keymap lists `keysym`, or else the character `cp`; 0 if neither.
  std::uint32_t OwnKeysym(std::uint32_t keysym, char32_t cp = 0) const;

  /// The key that carries `keysym` on any level, pressed alone (for shortcuts); 0 if none.
  std::uint32_t Key(std::uint32_t keysym) const;

 private:
  struct Entry {
    std::uint32_t key = 0;
    int level = 0;
    bool shift = false;
    bool level3 = false;
    std::uint32_t keysym = 0;
  };
  std::optional<KeyStroke> StrokeOf(const Entry& e) const;
  /// True when `a` is the better key for its keysym than `b`.
  static bool Better(const Entry& a, const Entry& b);

  std::unordered_map<std::uint32_t, Entry> byKeysym_;
  std::unordered_map<char32_t, Entry> byCodePoint_;
  std::uint32_t shiftKey_ = 0;
  std::uint32_t level3Key_ = 0;
};

}  // namespace verdalo::input::kde
