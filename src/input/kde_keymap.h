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

/// An index of the first layout of a keymap: keysym → the lowest level that types it.
class KeymapIndex {
 public:
  /// Indexes `keymap` (not kept); keysyms reachable only with modifiers other than Shift and
  /// AltGr (Level 3) are left out.
  explicit KeymapIndex(xkb_keymap* keymap);
  KeymapIndex() = default;

  /// The stroke that types `keysym`, if the keymap has it.
  std::optional<KeyStroke> Stroke(std::uint32_t keysym) const;

  /// The key that carries `keysym` on any level, pressed alone (for shortcuts); 0 if none.
  std::uint32_t Key(std::uint32_t keysym) const;

 private:
  struct Entry {
    std::uint32_t key = 0;
    int level = 0;
    bool shift = false;
    bool level3 = false;
  };
  std::unordered_map<std::uint32_t, Entry> byKeysym_;
  std::uint32_t shiftKey_ = 0;
  std::uint32_t level3Key_ = 0;
};

}  // namespace verdalo::input::kde
