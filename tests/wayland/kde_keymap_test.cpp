// Which keys the KDE player presses for a keysym, on keymaps compiled by xkbcommon from the
// system's layouts: known answers in evdev codes.
#include "input/kde_keymap.h"

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include <optional>
#include <string>
#include <vector>

namespace verdalo::input::kde {
namespace {

/// Evdev codes of the keys the answers name.
constexpr std::uint32_t kKeyLeftShift = 42;
constexpr std::uint32_t kKeyRightAlt = 100;
constexpr std::uint32_t kKeyEuro = 435;  ///< the inet keys' euro key (xkb <I443>), above the X core range

KeymapIndex IndexOf(const char* layout) {
  xkb_context* ctx = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  const xkb_rule_names names{"evdev", "pc105", layout, "", ""};
  xkb_keymap* keymap = xkb_keymap_new_from_names(ctx, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
  EXPECT_NE(keymap, nullptr) << layout;
  KeymapIndex index(keymap);
  xkb_keymap_unref(keymap);
  xkb_context_unref(ctx);
  return index;
}

struct StrokeCase {
  const char* layout;
  std::uint32_t keysym;
  std::optional<KeyStroke> want;
  char32_t cp = 0;  ///< the character asked for, when the keysym is not on the layout as such
};

TEST(KdeKeymap, StrokesOfKnownKeysyms) {
  const StrokeCase cases[] = {
      {"us", 0x61, KeyStroke{{}, 30}},                  // a
      {"us", 0x41, KeyStroke{{kKeyLeftShift}, 30}},     // A: Shift + the a key
      {"us", 0xFF0D, KeyStroke{{}, 28}},                // Return
      {"us", 0x21, KeyStroke{{kKeyLeftShift}, 2}},      // exclam: Shift + 1
      {"us", 0xE9, std::nullopt},                       // eacute: not on the US layout
      {"us", 0x0101F600, std::nullopt},                 // U+1F600: on no layout
      {"fr", 0xE9, KeyStroke{{}, 3}},                   // eacute: the 2 key of AZERTY
      {"de", 0x40, KeyStroke{{kKeyRightAlt}, 16}},      // at: AltGr + q
      // Named keysyms, as xkbcommon gives them for the characters.
      {"fr", 0x20AC, KeyStroke{{kKeyRightAlt}, 18}},    // EuroSign: AltGr + e
      {"us", 0x20AC, KeyStroke{{}, kKeyEuro}},          // EuroSign: the euro key of the inet keys
      {"ru", 0x06D0, KeyStroke{{}, 34}},                // Cyrillic_pe: the g key
      {"ru", 0x06F6, KeyStroke{{kKeyLeftShift}, 39}},   // Cyrillic_ZHE: Shift + the ; key
      {"ru", 0x0070, std::nullopt},                     // p: no Latin letters on the Russian layout
      // The character matched back when the keysym asked for is not the layout's own.
      {"fr", 0x010020AC, KeyStroke{{kKeyRightAlt}, 18}, 0x20AC},  // U+20AC as its Unicode keysym
      {"ru", 0x0100043F, KeyStroke{{}, 34}, 0x043F},              // U+043F as its Unicode keysym
      {"us", 0x010020AC, KeyStroke{{}, kKeyEuro}, 0x20AC},
      {"us", 0x0100043F, std::nullopt, 0x043F},
  };
  for (const StrokeCase& c : cases) {
    const KeymapIndex index = IndexOf(c.layout);
    const auto got = index.Stroke(c.keysym, c.cp);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.layout << " " << std::hex << c.keysym;
    if (!got) continue;
    EXPECT_EQ(got->modifiers, c.want->modifiers) << c.layout << " " << std::hex << c.keysym;
    EXPECT_EQ(got->key, c.want->key) << c.layout << " " << std::hex << c.keysym;
  }
}

TEST(KdeKeymap, ShortcutKeysArePressedAlone) {
  const KeymapIndex us = IndexOf("us");
  EXPECT_EQ(us.Key(0xFFE3), 29u);   // Control_L
  EXPECT_EQ(us.Key(0xFFEB), 125u);  // Super_L
  EXPECT_EQ(us.Key(0x64), 32u);     // d
  EXPECT_EQ(us.Key(0xE9), 0u);      // eacute: none
}

}  // namespace
}  // namespace verdalo::input::kde
