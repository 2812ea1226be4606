#include "input/wayland_keymap.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace verdalo::input::wayland {
namespace {

/// Keysyms of a US keyboard placed from the start, so ordinary typing needs no keymap upload.
constexpr std::uint32_t kCommonKeysyms[] = {
    // modifiers and locks
    0xFFE1, 0xFFE2, 0xFFE3, 0xFFE4, 0xFFE9, 0xFFEA, 0xFFEB, 0xFFEC, 0xFFE5, 0xFF7F,
    // Return, BackSpace, Tab, Escape, Delete, space
    0xFF0D, 0xFF08, 0xFF09, 0xFF1B, 0xFFFF, 0x0020,
    // Home, Left, Up, Right, Down, Prior, Next, End, Insert, Menu
    0xFF50, 0xFF51, 0xFF52, 0xFF53, 0xFF54, 0xFF55, 0xFF56, 0xFF57, 0xFF63, 0xFF67,
    // F1..F12
    0xFFBE, 0xFFBF, 0xFFC0, 0xFFC1, 0xFFC2, 0xFFC3, 0xFFC4, 0xFFC5, 0xFFC6, 0xFFC7, 0xFFC8, 0xFFC9,
    // punctuation of the US layout
    '`', '-', '=', '[', ']', '\\', ';', '\'', ',', '.', '/',
};

/// True for the keysyms of a..z, which get their capital as second level.
bool IsLowerLetter(std::uint32_t keysym) { return keysym >= 'a' && keysym <= 'z'; }

std::string Hex(std::uint32_t keysym) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%x", keysym);
  return buf;
}

}  // namespace

std::uint32_t HeldModifierOfKeysym(std::uint32_t keysym) {
  switch (keysym) {
    case 0xFFE1:  // Shift_L
    case 0xFFE2: return kShiftMask;
    case 0xFFE3:  // Control_L
    case 0xFFE4: return kControlMask;
    case 0xFFE9:  // Alt_L
    case 0xFFEA: return kAltMask;
    case 0xFFEB:  // Super_L
    case 0xFFEC: return kSuperMask;
    default: return 0;
  }
}

std::uint32_t LockedModifierOfKeysym(std::uint32_t keysym) {
  switch (keysym) {
    case 0xFFE5: return kLockMask;     // Caps_Lock
    case 0xFF7F: return kNumLockMask;  // Num_Lock
    default: return 0;
  }
}

VirtualKeymap::VirtualKeymap() {
  for (std::uint32_t code = kFirstKeyCode; code <= kLastKeyCode; ++code) {
    lru_.push_back(Key{code, 0, false});
    byCode_[code] = std::prev(lru_.end());
  }
  std::vector<std::uint32_t> initial(std::begin(kCommonKeysyms), std::end(kCommonKeysyms));
  for (std::uint32_t c = 'a'; c <= 'z'; ++c) initial.push_back(c);
  for (std::uint32_t c = '0'; c <= '9'; ++c) initial.push_back(c);
  for (std::uint32_t keysym : initial) Place(keysym);
}

std::optional<VirtualKeymap::Placement> VirtualKeymap::Place(std::uint32_t keysym) {
  if (const auto it = byKeysym_.find(keysym); it != byKeysym_.end()) {
    lru_.splice(lru_.end(), lru_, it->second);
    return Placement{it->second->code, false};
  }
  const auto free = std::find_if(lru_.begin(), lru_.end(), [](const Key& k) { return !k.held; });
  if (free == lru_.end()) return std::nullopt;
  if (free->keysym != 0) byKeysym_.erase(free->keysym);
  free->keysym = keysym;
  byKeysym_[keysym] = free;
  lru_.splice(lru_.end(), lru_, free);
  return Placement{free->code, true};
}

void VirtualKeymap::SetHeld(std::uint32_t code, bool held) {
  if (const auto it = byCode_.find(code); it != byCode_.end()) it->second->held = held;
}

std::string VirtualKeymap::Text() const {
  std::vector<const Key*> keys;
  for (const Key& k : lru_) {
    if (k.keysym != 0) keys.push_back(&k);
  }
  std::sort(keys.begin(), keys.end(), [](const Key* a, const Key* b) { return a->code < b->code; });
  // Key names are <Knnn> with the xkb key code (evdev code + 8).
  const auto name = [](std::uint32_t code) { return "<K" + std::to_string(code + 8) + ">"; };
  std::string t = "xkb_keymap {\nxkb_keycodes \"verdalo\" {\n  minimum = 8;\n  maximum = 255;\n";
  for (std::uint32_t code = kFirstKeyCode; code <= kLastKeyCode; ++code) {
    t += "  " + name(code) + " = " + std::to_string(code + 8) + ";\n";
  }
  t += "};\nxkb_types \"verdalo\" { include \"complete\" };\n";
  t += "xkb_compatibility \"verdalo\" { include \"complete\" };\n";
  t += "xkb_symbols \"verdalo\" {\n";
  for (const Key* k : keys) {
    t += "  key " + name(k->code) + " { [ " + Hex(k->keysym);
    if (IsLowerLetter(k->keysym)) t += ", " + Hex(k->keysym - 'a' + 'A');
    t += " ] };\n";
  }
  struct ModifierName {
    std::uint32_t mask;
    const char* name;
  };
  static constexpr ModifierName kModifiers[] = {{kShiftMask, "Shift"},  {kLockMask, "Lock"},
                                                {kControlMask, "Control"}, {kAltMask, "Mod1"},
                                                {kNumLockMask, "Mod2"}, {kSuperMask, "Mod4"}};
  for (const ModifierName& m : kModifiers) {
    for (const Key* k : keys) {
      if ((HeldModifierOfKeysym(k->keysym) | LockedModifierOfKeysym(k->keysym)) == m.mask) {
        t += "  modifier_map " + std::string(m.name) + " { " + name(k->code) + " };\n";
      }
    }
  }
  t += "};\n};\n";
  return t;
}

}  // namespace verdalo::input::wayland
