// The keymap a virtual Wayland keyboard uploads, grown as keysyms are needed: pure, no I/O.
#pragma once

#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace verdalo::input::wayland {

/// Real modifier masks in the keymaps we upload (xkb's fixed order: Shift, Lock, Control, Mod1..Mod5).
inline constexpr std::uint32_t kShiftMask = 1u << 0;
inline constexpr std::uint32_t kLockMask = 1u << 1;
inline constexpr std::uint32_t kControlMask = 1u << 2;
inline constexpr std::uint32_t kAltMask = 1u << 3;    ///< Mod1
inline constexpr std::uint32_t kNumLockMask = 1u << 4;  ///< Mod2
inline constexpr std::uint32_t kSuperMask = 1u << 6;  ///< Mod4

/// The modifier a keysym's key sets while it is held (Shift, Control, Alt, Super); 0 for others.
std::uint32_t HeldModifierOfKeysym(std::uint32_t keysym);

/// The modifier a press of a keysym's key toggles (Caps_Lock, Num_Lock); 0 for others.
std::uint32_t LockedModifierOfKeysym(std::uint32_t keysym);

/// Evdev key codes we hand out (xkb key codes are 8 more): 1..247, so xkb codes stay within 9..255.
inline constexpr std::uint32_t kFirstKeyCode = 1;
inline constexpr std::uint32_t kLastKeyCode = 247;

/// Keysyms on keys, kept as an xkb keymap. The common keys of a US keyboard are there from the
/// start; any other keysym gets a free key when first asked for, or else the key least recently
/// used that is not held down. Not thread-safe: the player serialises calls.
class VirtualKeymap {
 public:
  VirtualKeymap();

  /// Where a keysym is typed: its evdev key code, and whether the keymap changed for it (and so
  /// must be uploaded again before the key is sent).
  struct Placement {
    std::uint32_t code = 0;
    bool keymapChanged = false;
    friend bool operator==(const Placement&, const Placement&) = default;
  };

  /// The key for `keysym`, placing it if needed; nothing when every key is held down.
  std::optional<Placement> Place(std::uint32_t keysym);

  /// Marks a key as held (not to be reused for another keysym) or released.
  void SetHeld(std::uint32_t code, bool held);

  /// The keymap in xkb's text format (XKB_KEYMAP_FORMAT_TEXT_V1), without a terminating NUL.
  /// Letters have their capital on the second level, so a held Shift types the capital; every
  /// other key types the same keysym whatever the modifiers.
  std::string Text() const;

 private:
  struct Key {
    std::uint32_t code;
    std::uint32_t keysym;  ///< 0 while the key is free
    bool held;
  };
  std::list<Key> lru_;  ///< least recently used first
  std::unordered_map<std::uint32_t, std::list<Key>::iterator> byKeysym_;
  std::unordered_map<std::uint32_t, std::list<Key>::iterator> byCode_;
};

}  // namespace verdalo::input::wayland
