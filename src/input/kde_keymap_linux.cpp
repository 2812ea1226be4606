#include "input/kde_keymap.h"

#include <xkbcommon/xkbcommon.h>

#include <string_view>

namespace verdalo::input::kde {
namespace {

/// Keysyms of the two level modifiers.
constexpr std::uint32_t kXkShiftL = 0xFFE1;
constexpr std::uint32_t kXkIsoLevel3Shift = 0xFE03;
/// xkb keycodes are evdev codes plus this offset.
constexpr std::uint32_t kEvdevOffset = 8;
/// The highest keycode of the X core protocol; keys above it exist for Wayland clients only.
constexpr std::uint32_t kMaxCoreKeycode = 255;
/// At most this many modifier masks are read for one level.
constexpr std::size_t kMaxMasks = 8;

}  // namespace

bool KeymapIndex::Better(const Entry& a, const Entry& b) {
  // Keys of the core range first: the layout's own key (AltGr+E for the euro sign) rather than a
  // multimedia key that few keyboards have and X clients cannot see; then the lower level.
  const bool aCore = a.key + kEvdevOffset <= kMaxCoreKeycode;
  const bool bCore = b.key + kEvdevOffset <= kMaxCoreKeycode;
  if (aCore != bCore) return aCore;
  return a.level < b.level;
}

KeymapIndex::KeymapIndex(xkb_keymap* keymap) {
  const xkb_mod_index_t shiftMod = xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_SHIFT);
  const xkb_mod_index_t level3Mod = xkb_keymap_mod_get_index(keymap, "Mod5");
  const xkb_mod_mask_t shiftMask = shiftMod == XKB_MOD_INVALID ? 0 : (1u << shiftMod);
  const xkb_mod_mask_t level3Mask = level3Mod == XKB_MOD_INVALID ? 0 : (1u << level3Mod);
  const xkb_keycode_t min = xkb_keymap_min_keycode(keymap);
  const xkb_keycode_t max = xkb_keymap_max_keycode(keymap);
  for (xkb_keycode_t code = min; code <= max && code >= kEvdevOffset; ++code) {
    const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(keymap, code, 0);
    for (xkb_level_index_t level = 0; level < levels; ++level) {
      const xkb_keysym_t* syms = nullptr;
      if (xkb_keymap_key_get_syms_by_level(keymap, code, 0, level, &syms) != 1) continue;
      xkb_mod_mask_t masks[kMaxMasks];
      const std::size_t n = xkb_keymap_key_get_mods_for_level(keymap, code, 0, level, masks, kMaxMasks);
      // The smallest mask made only of Shift and Level 3.
      std::optional<xkb_mod_mask_t> best;
      for (std::size_t i = 0; i < n; ++i) {
        if ((masks[i] & ~(shiftMask | level3Mask)) != 0) continue;
        if (!best || __builtin_popcount(masks[i]) < __builtin_popcount(*best)) best = masks[i];
      }
      if (!best) continue;
      const std::uint32_t key = code - kEvdevOffset;
      if (level == 0 && syms[0] == kXkShiftL && !shiftKey_) shiftKey_ = key;
      // Level 3 also sits on a virtual key (LVL3) that no keyboard has; the right Alt key is the
      // one a user would press.
      const char* keyName = xkb_keymap_key_get_name(keymap, code);
      const bool rightAlt = keyName && std::string_view(keyName) == "RALT";
      if (level == 0 && syms[0] == kXkIsoLevel3Shift && (!level3Key_ || rightAlt)) level3Key_ = key;
      const Entry entry{key, static_cast<int>(level), (*best & shiftMask) != 0, (*best & level3Mask) != 0, syms[0]};
      const auto it = byKeysym_.find(syms[0]);
      if (it == byKeysym_.end() || Better(entry, it->second)) byKeysym_[syms[0]] = entry;
      if (const char32_t cp = xkb_keysym_to_utf32(syms[0]); cp >= 0x20) {
        const auto at = byCodePoint_.find(cp);
        if (at == byCodePoint_.end() || Better(entry, at->second)) byCodePoint_[cp] = entry;
      }
    }
  }
}

std::optional<KeyStroke> KeymapIndex::Stroke(std::uint32_t keysym, char32_t cp) const {
  if (const auto it = byKeysym_.find(keysym); it != byKeysym_.end()) return StrokeOf(it->second);
  if (const auto it = byCodePoint_.find(cp); cp != 0 && it != byCodePoint_.end()) return StrokeOf(it->second);
  return std::nullopt;
}

std::uint32_t KeymapIndex::OwnKeysym(std::uint32_t keysym, char32_t cp) const {
  if (byKeysym_.count(keysym)) return keysym;
  if (const auto it = byCodePoint_.find(cp); cp != 0 && it != byCodePoint_.end()) return it->second.keysym;
  return 0;
}

std::optional<KeyStroke> KeymapIndex::StrokeOf(const Entry& e) const {
  KeyStroke stroke;
  if (e.shift) {
    if (!shiftKey_) return std::nullopt;
    stroke.modifiers.push_back(shiftKey_);
  }
  if (e.level3) {
    if (!level3Key_) return std::nullopt;
    stroke.modifiers.push_back(level3Key_);
  }
  stroke.key = e.key;
  return stroke;
}

std::uint32_t KeymapIndex::Key(std::uint32_t keysym) const {
  const auto it = byKeysym_.find(keysym);
  return it == byKeysym_.end() ? 0 : it->second.key;
}

}  // namespace verdalo::input::kde
