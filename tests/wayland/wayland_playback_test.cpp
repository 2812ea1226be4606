// The Wayland players' pure parts: the uploaded keymap (compiled here with xkbcommon, as a client
// would), records turned into wlroots requests, the output layout and the choice of family.
#include <gtest/gtest.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "base/texts.h"
#include "input/choose_player.h"
#include "input/dropped_text.h"
#include "input/paste_route.h"
#include "input/pipe_io.h"
#include "input/records.h"
#include "input/wayland_keymap.h"
#include "input/wayland_session.h"
#include "input/wlroots_playback.h"
#include "input/x11_playback.h"

namespace verdalo::input {
namespace {

using wayland::VirtualKeymap;
using wlroots::Step;

/// A keymap text compiled the way a Wayland client compiles what it receives.
class Compiled {
 public:
  // Compiling may fail; keymap_ and state_ then stay null. Tests check ok() before they ask for
  // text or keysyms, because those methods hand state_ to xkbcommon as it is.
  explicit Compiled(const std::string& text) {
    ctx_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    keymap_ = xkb_keymap_new_from_string(ctx_, text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (keymap_) state_ = xkb_state_new(keymap_);
  }
  // xkbcommon's unref functions do nothing on null, so this also works after a text that did not
  // compile.
  ~Compiled() {
    xkb_state_unref(state_);
    xkb_keymap_unref(keymap_);
    xkb_context_unref(ctx_);
  }
  bool ok() const { return keymap_ != nullptr; }
  /// The text an evdev key code types under the given real modifier masks.
  std::string Text(std::uint32_t code, std::uint32_t depressed = 0, std::uint32_t locked = 0) {
    // The masks replace the whole modifier state, so nothing carries over from an earlier query.
    // The arguments are depressed, latched and locked modifiers, then the three layout groups,
    // which stay at the first layout.
    xkb_state_update_mask(state_, depressed, 0, locked, 0, 0, 0);
    char buf[64] = "";
    // XKB key codes are evdev codes plus 8, so evdev 30 is asked for as 38. A key that types
    // nothing leaves an empty string.
    xkb_state_key_get_utf8(state_, code + 8, buf, sizeof buf);
    return buf;
  }
  /// The keysym of an evdev key code with no modifier active.
  xkb_keysym_t Keysym(std::uint32_t code) {
    xkb_state_update_mask(state_, 0, 0, 0, 0, 0, 0);
    return xkb_state_key_get_one_sym(state_, code + 8);
  }
  bool Active(const char* mod, std::uint32_t depressed) {
    xkb_state_update_mask(state_, depressed, 0, 0, 0, 0, 0);
    // xkbcommon answers 1 for active, 0 for inactive and -1 for a name the keymap lacks. Comparing
    // with 1 keeps an unknown modifier from counting as active.
    return xkb_state_mod_name_is_active(state_, mod, XKB_STATE_MODS_EFFECTIVE) == 1;
  }

 private:
  xkb_context* ctx_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  xkb_state* state_ = nullptr;
};

// Places every keysym first and compiles the text once afterwards, then asks xkbcommon what each
// returned code types. Three of the keysyms (é, ☺ and 😀) need a key of their own, the others are
// there from the start.
TEST(VirtualKeymap, CompiledTextTypesEveryPlacedKeysym) {
  VirtualKeymap keymap;
  struct Case {
    std::uint32_t keysym;
    bool newKey;  // not among the keys there from the start
    const char* text;
    // Differs from text just for the two letters. The other keys type the same character with
    // Shift held, so '7' stays "7" and '/' stays "/"; a character must not change because Shift
    // happens to be down.
    const char* shifted;
  };
  const Case cases[] = {
      {'a', false, "a", "A"},           {'z', false, "z", "Z"},        {'7', false, "7", "7"},
      {'/', false, "/", "/"},           {0xE9, true, "é", "é"},         {0x100263A, true, "☺", "☺"},
      {0x101F600, true, "😀", "😀"},    {0xFF0D, false, "\r", "\r"},
  };
  std::vector<std::uint32_t> codes;
  for (const Case& c : cases) {
    const auto placed = keymap.Place(c.keysym);
    ASSERT_TRUE(placed);
    // keymapChanged tells the caller that the text it uploaded earlier is out of date. A keysym
    // already on a key must not set it, or each common letter would cost an upload.
    EXPECT_EQ(placed->keymapChanged, c.newKey) << std::hex << c.keysym;
    EXPECT_GE(placed->code, wayland::kFirstKeyCode);
    EXPECT_LE(placed->code, wayland::kLastKeyCode);
    codes.push_back(placed->code);
  }
  // A set drops repeats, so two keysyms sharing a code would make it smaller than the vector.
  EXPECT_EQ(std::set<std::uint32_t>(codes.begin(), codes.end()).size(), codes.size()) << "one key per keysym";
  // The text must be taken after the last Place(): one taken earlier would lack the keys added for
  // the new keysyms.
  Compiled compiled(keymap.Text());
  ASSERT_TRUE(compiled.ok()) << keymap.Text();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(compiled.Keysym(codes[i]), cases[i].keysym) << i;
    EXPECT_EQ(compiled.Text(codes[i]), cases[i].text) << i;
    EXPECT_EQ(compiled.Text(codes[i], wayland::kShiftMask), cases[i].shifted) << i;
  }
  // Caps Lock capitalises letters only.
  EXPECT_EQ(compiled.Text(codes[0], 0, wayland::kLockMask), "A");
  // The masks we send name the modifiers a client and the compositor's bindings look for.
  EXPECT_TRUE(compiled.Active(XKB_MOD_NAME_SHIFT, wayland::kShiftMask));
  EXPECT_TRUE(compiled.Active(XKB_MOD_NAME_CTRL, wayland::kControlMask));
  EXPECT_TRUE(compiled.Active(XKB_MOD_NAME_ALT, wayland::kAltMask));
  EXPECT_TRUE(compiled.Active(XKB_MOD_NAME_LOGO, wayland::kSuperMask));
  // The counterpart of the checks above: it would fail if Shift's mask also set Control, or if
  // Active() said yes to everything.
  EXPECT_FALSE(compiled.Active(XKB_MOD_NAME_CTRL, wayland::kShiftMask));
}

// A modifier key needs two things in the keymap: its keysym on a key and a modifier_map line that
// ties that key to a real modifier. Place() gives the code, and the line for that code is then
// looked up in the text.
TEST(VirtualKeymap, ModifierKeysCarryTheirModifiers) {
  VirtualKeymap keymap;
  const std::pair<std::uint32_t, const char*> cases[] = {
      {0xFFE1, XKB_MOD_NAME_SHIFT}, {0xFFE3, XKB_MOD_NAME_CTRL}, {0xFFE9, XKB_MOD_NAME_ALT},
      {0xFFEB, XKB_MOD_NAME_LOGO},  {0xFFE5, XKB_MOD_NAME_CAPS}, {0xFF7F, XKB_MOD_NAME_NUM}};
  // Taken before the Place() calls below and still valid after them, since each of those must
  // report an unchanged keymap.
  const std::string text = keymap.Text();
  Compiled compiled(text);
  ASSERT_TRUE(compiled.ok());
  for (const auto& [keysym, mod] : cases) {
    const auto placed = keymap.Place(keysym);
    ASSERT_TRUE(placed);
    EXPECT_FALSE(placed->keymapChanged) << mod;
    // The text names keys by XKB code, so a key with evdev code 29 would be written <K37>. Caps
    // Lock goes to the real modifier Lock and Num Lock to Mod2, while Alt and the logo key go to
    // Mod1 and Mod4.
    const std::string line = "modifier_map " + std::string(keysym == 0xFFE1 ? "Shift" : keysym == 0xFFE3 ? "Control"
                                                               : keysym == 0xFFE9 ? "Mod1" : keysym == 0xFFEB ? "Mod4"
                                                               : keysym == 0xFFE5 ? "Lock" : "Mod2") +
                             " { <K" + std::to_string(placed->code + 8) + "> }";
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
}

// The keymap has a fixed range of codes, so a long text with many different characters must take
// keys over from older keysyms. This runs through one full round and then checks who loses a key
// and who keeps it.
TEST(VirtualKeymap, ReusesTheLeastRecentlyUsedKeyThatIsNotHeld) {
  VirtualKeymap keymap;
  // Fill every free key with keysyms of its own.
  std::vector<std::uint32_t> codes;
  std::uint32_t keysym = 0x1000100;
  // Each pass asks for a keysym not asked for before. When the first code is handed out again, its
  // old keysym 0x1000100 has just lost its key, which the check further down relies on.
  for (;;) {
    const auto placed = keymap.Place(keysym++);
    ASSERT_TRUE(placed);
    if (!codes.empty() && placed->code == codes.front()) break;  // the first one came round again
    codes.push_back(placed->code);
  }
  EXPECT_GT(codes.size(), 100u);
  // The common keys went before the first new keysym was placed; 'q' (used long ago) goes next,
  // unless it is held.
  const std::uint32_t q = keymap.Place('q')->code;  // now the most recent
  // Held means pressed and not yet released. Giving such a key another keysym would make its
  // release belong to a different character than its press.
  keymap.SetHeld(q, true);
  const auto again = keymap.Place(0x1000100);  // evicted above
  ASSERT_TRUE(again);
  // 0x1000100 was placed once but has been displaced since, so it counts as new: it gets a key
  // again and the keymap must be uploaded again.
  EXPECT_TRUE(again->keymapChanged);
  EXPECT_NE(again->code, q);
  // A held key keeps its keysym through a whole round of new ones.
  for (int i = 0; i < 300; ++i) keymap.Place(0x1000400 + i);
  EXPECT_EQ(keymap.Place('q')->code, q);
  EXPECT_FALSE(keymap.Place('q')->keymapChanged);
}

TEST(VirtualKeymap, NothingIsPlacedWhileEveryKeyIsHeld) {
  VirtualKeymap keymap;
  // Both ends of the range are included; one code left out would be a free key, and the next line
  // would get a place.
  for (std::uint32_t code = wayland::kFirstKeyCode; code <= wayland::kLastKeyCode; ++code) keymap.SetHeld(code, true);
  // An empty result is the answer when no key can be taken over. A keysym that already has a key
  // needs none, so 'a' still succeeds although its key is held.
  EXPECT_FALSE(keymap.Place(0x1000041));
  EXPECT_TRUE(keymap.Place('a'));  // already on a key
}

// These builders set the fields their kind uses and leave the rest at their defaults. Steps are
// compared whole, so a translator that filled in a field it should not would fail the comparison.
Step Abs(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h) {
  return Step{.kind = Step::Kind::kMotionAbsolute, .x = x, .y = y, .xExtent = w, .yExtent = h};
}
Step Button(std::uint32_t code, bool press) { return Step{.kind = Step::Kind::kButton, .code = code, .press = press}; }
// The axis travels in code, and steps counts whole notches with their sign.
Step Axis(std::uint32_t axis, std::int32_t steps) { return Step{.kind = Step::Kind::kAxis, .code = axis, .steps = steps}; }
Step KeyStep(std::uint32_t code, bool press) { return Step{.kind = Step::Kind::kKey, .code = code, .press = press}; }
// Carries the complete modifier state, not the change: Mods(0) means that nothing is down and
// nothing is locked.
Step Mods(std::uint32_t depressed, std::uint32_t locked = 0) {
  return Step{.kind = Step::Kind::kModifiers, .depressed = depressed, .locked = locked};
}
Step KeymapStep() { return Step{.kind = Step::Kind::kKeymap}; }

TEST(WlrootsPlayback, PointerRecordsBecomePointerRequests) {
  // The layout starts left of the origin, as with a second screen on the left. Its centre is -1280
  // + 2560 / 2 = 0 across and 800 / 2 = 400 down.
  const Rect layout{-1280, 0, 2560, 800};
  // One translator serves all cases, so they depend on their order: the cursor and a partly turned
  // wheel carry over from one record to the next.
  wlroots::RecordTranslator t(layout);
  EXPECT_EQ(t.Cursor().x, 0);  // the layout's centre until we move
  EXPECT_EQ(t.Cursor().y, 400);
  struct Case {
    const char* name;
    RawInput record;
    std::vector<Step> steps;
    Point cursor;
  };
  // Turns a layout pixel into the normalised coordinates an absolute mouse record carries. The
  // translator has to get back to exactly the same pixel, so rounding errors in either direction
  // show up here.
  const auto move = [&](std::int64_t x, std::int64_t y) {
    const auto n = NormalisedMove(layout, x, y);
    return MouseRecord(kMouseMoveAbsolute, static_cast<std::int32_t>(n->x), static_cast<std::int32_t>(n->y), 0);
  };
  // Absolute requests count from the layout's left top corner: x 100 becomes 100 + 1280 = 1380. A
  // relative move goes out as it came, 50 by 50, but the tracked cursor stops at the last pixel,
  // 1279, 799. A wheel notch is 120: 240 forward gives -2 vertically, as the sign is turned round,
  // while horizontal steps keep theirs. The first 60 gives no step and is kept, so the second 60
  // completes the notch.
  const Case cases[] = {
      {"left edge", move(-1280, 0), {Abs(0, 0, 2560, 800)}, {-1280, 0}},
      {"a pixel", move(100, 321), {Abs(1380, 321, 2560, 800)}, {100, 321}},
      {"bottom right", move(1279, 799), {Abs(2559, 799, 2560, 800)}, {1279, 799}},
      {"relative, clamped", MouseRecord(kMouseMove, 50, 50, 0), {Step{.kind = Step::Kind::kMotion, .x = 50, .y = 50}},
       {1279, 799}},
      {"left down", MouseRecord(kMouseLeftDown, 0, 0, 0), {Button(wlroots::kBtnLeft, true)}, {1279, 799}},
      {"left up", MouseRecord(kMouseLeftUp, 0, 0, 0), {Button(wlroots::kBtnLeft, false)}, {1279, 799}},
      {"right click", MouseRecord(kMouseRightDown | kMouseRightUp, 0, 0, 0),
       {Button(wlroots::kBtnRight, true), Button(wlroots::kBtnRight, false)}, {1279, 799}},
      {"middle", MouseRecord(kMouseMiddleDown, 0, 0, 0), {Button(wlroots::kBtnMiddle, true)}, {1279, 799}},
      {"wheel forward two notches", MouseRecord(kMouseWheel, 0, 0, 240), {Axis(wlroots::kAxisVertical, -2)}, {1279, 799}},
      {"wheel back one notch", MouseRecord(kMouseWheel, 0, 0, -120), {Axis(wlroots::kAxisVertical, 1)}, {1279, 799}},
      {"half a notch waits", MouseRecord(kMouseWheel, 0, 0, 60), {}, {1279, 799}},
      {"the other half", MouseRecord(kMouseWheel, 0, 0, 60), {Axis(wlroots::kAxisVertical, -1)}, {1279, 799}},
      {"wheel right", MouseRecord(kMouseHWheel, 0, 0, 120), {Axis(wlroots::kAxisHorizontal, 1)}, {1279, 799}},
      {"wheel left three", MouseRecord(kMouseHWheel, 0, 0, -360), {Axis(wlroots::kAxisHorizontal, -3)}, {1279, 799}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(t.Translate(c.record, layout), c.steps) << c.name;
    EXPECT_EQ(t.Cursor().x, c.cursor.x) << c.name;
    EXPECT_EQ(t.Cursor().y, c.cursor.y) << c.name;
  }
  // A layout without area moves nothing.
  EXPECT_TRUE(t.Translate(move(5, 5), Rect{}).empty());
}

// A virtual keyboard's key request does not change the modifiers by itself, so each press or
// release that changes them must be followed by the full new state. The cases run in order on one
// translator, and the empty Rect is enough because keys have no position.
TEST(WlrootsPlayback, KeysSendTheModifierStateThemselves) {
  wlroots::RecordTranslator t(Rect{0, 0, 1280, 800});
  // Looking up keysyms that are there from the start changes no code, so this separate keymap
  // agrees with the one inside the translator.
  VirtualKeymap common;  // the same starting keymap, to look up the codes
  const std::uint32_t ctrl = common.Place(0xFFE3)->code;
  const std::uint32_t shift = common.Place(0xFFE1)->code;
  const std::uint32_t c = common.Place('c')->code;
  const std::uint32_t caps = common.Place(0xFFE5)->code;
  const std::uint32_t ret = common.Place(0xFF0D)->code;
  struct Case {
    RawInput record;
    std::vector<Step> steps;
  };
  // Ctrl and then Shift add up in the mask, and releasing Shift leaves Ctrl. 'C' sends no modifier
  // step, as it changes none. Caps Lock toggles on its press: the first locks, its release says
  // nothing, the second press unlocks. A line feed sent as text becomes a full press and release
  // of Return at once, so its own release record has nothing left to do.
  const Case cases[] = {
      {KeyRecord(0x11, false), {KeyStep(ctrl, true), Mods(wayland::kControlMask)}},
      {KeyRecord(0x10, false), {KeyStep(shift, true), Mods(wayland::kControlMask | wayland::kShiftMask)}},
      {KeyRecord('C', false), {KeyStep(c, true)}},
      {KeyRecord('C', true), {KeyStep(c, false)}},
      {KeyRecord(0x10, true), {KeyStep(shift, false), Mods(wayland::kControlMask)}},
      {KeyRecord(0x11, true), {KeyStep(ctrl, false), Mods(0)}},
      {KeyRecord(0x14, false), {KeyStep(caps, true), Mods(0, wayland::kLockMask)}},
      {KeyRecord(0x14, true), {KeyStep(caps, false)}},
      {KeyRecord(0x14, false), {KeyStep(caps, true), Mods(0, 0)}},
      {UnicodeRecord('\n', false), {KeyStep(ret, true), KeyStep(ret, false)}},
      {UnicodeRecord('\n', true), {}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(t.Translate(cases[i].record, Rect{}), cases[i].steps) << i;
}

TEST(WlrootsPlayback, TextNotOnTheKeymapUploadsItFirst) {
  wlroots::RecordTranslator t(Rect{0, 0, 1280, 800});
  // 😀 is U+1F600 and arrives as two UTF-16 halves: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The
  // first half alone names no character, so it is kept until the second comes.
  EXPECT_TRUE(t.Translate(UnicodeRecord(0xD83D, false), Rect{}).empty());  // a high surrogate waits
  const auto steps = t.Translate(UnicodeRecord(0xDE00, false), Rect{});
  // The size is asserted because the lines below index into the steps.
  ASSERT_EQ(steps.size(), 4u);
  EXPECT_EQ(steps[0], KeymapStep());
  EXPECT_EQ(steps[1], Mods(0));  // said again before any key of the new keymap
  EXPECT_EQ(steps[2].kind, Step::Kind::kKey);
  // The code depends on which key was free, so it is read from the press; the release must name
  // the same one or the key would stay down.
  EXPECT_EQ(steps[3], KeyStep(steps[2].code, false));
  // Compiles the keymap as it stands after the upload step, to prove that the code in the key
  // steps types the character with no modifier.
  Compiled compiled(t.Keymap().Text());
  ASSERT_TRUE(compiled.ok());
  EXPECT_EQ(compiled.Text(steps[2].code), "😀");
  // The second time the key is there already.
  t.Translate(UnicodeRecord(0xD83D, false), Rect{});
  // No keymap and no modifier step this time: with the keysym still on its key, only the press and
  // the release remain.
  EXPECT_EQ(t.Translate(UnicodeRecord(0xDE00, false), Rect{}), (std::vector<Step>{steps[2], steps[3]}));
}

TEST(WlrootsPlayback, TextWithoutKeysymIsDroppedAndSaysWhich) {
  wlroots::RecordTranslator t(Rect{0, 0, 1280, 800});
  // A character that cannot be typed still yields a step, with the reason in code and the
  // character in cp, so that the player can report it. The release yields none, otherwise each
  // lost character would be reported twice.
  EXPECT_EQ(t.Translate(UnicodeRecord(0x01, false), Rect{}),
            (std::vector<Step>{Step{.kind = Step::Kind::kDrop, .code = static_cast<std::uint32_t>(DropReason::kNoKeysym),
                                    .cp = 0x01}}));
  EXPECT_TRUE(t.Translate(UnicodeRecord(0x01, true), Rect{}).empty());
}

// The keysym of every character is the one xkbcommon gives, so a layout's key for it is found.
TEST(Keysyms, EveryCodePointGetsXkbcommonsKeysym) {
  int mismatches = 0;
  for (char32_t cp = 0x20; cp <= 0x10FFFF; ++cp) {
    if (cp == 0x7F || (cp >= 0x80 && cp < 0xA0) || (cp >= 0xD800 && cp <= 0xDFFF)) continue;  // controls, surrogates
    const std::uint32_t want = xkb_utf32_to_keysym(cp);
    // The count goes up on each mismatch but only the first ten are printed, since a wrong rule
    // could fail for more than a million characters.
    if (x11::KeysymForCodePoint(cp) != want && ++mismatches <= 10) {
      ADD_FAILURE() << "U+" << std::hex << static_cast<std::uint32_t>(cp) << ": " << x11::KeysymForCodePoint(cp)
                    << " instead of " << want;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// The times are passed in, so the test covers a minute without waiting.
TEST(DropReporter, OneLineAtOnceThenAtMostOnePerPeriodCountingTheSilentOnes) {
  using std::chrono::milliseconds;
  const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  struct Case {
    char32_t cp;
    DropReason why;
    milliseconds at;
    bool told;
    const char* has;  ///< a part the line must hold
  };
  // The period is 5000 ms and its end belongs to the next one: 4999 is silent, 5000 speaks. The
  // line at 5000 counts the drops at 10 and 4999, although their reason differs from its own. The
  // second drop at 5000 is silent again and is counted at 60000.
  const Case cases[] = {
      {0x1F600, DropReason::kNotOnLayout, milliseconds(0), true, "U+1F600"},
      {0xE9, DropReason::kNotOnLayout, milliseconds(10), false, ""},
      {0x20AC, DropReason::kNotOnLayout, milliseconds(4999), false, ""},
      {0x01, DropReason::kNoKeysym, milliseconds(5000), true, "U+0001"},
      {0x01, DropReason::kNoKeysym, milliseconds(5000), false, ""},
      {0x10FFFD, DropReason::kNoKey, milliseconds(60000), true, "U+10FFFD"},
  };
  DropReporter r;
  std::vector<std::string> lines;
  for (const Case& c : cases) {
    const auto line = r.Drop(c.cp, c.why, t0 + c.at);
    // Stops at the first wrong answer, because later cases build on what the reporter counted
    // before.
    ASSERT_EQ(line.has_value(), c.told) << std::hex << static_cast<std::uint32_t>(c.cp);
    if (line) {
      EXPECT_NE(line->find(c.has), std::string::npos) << *line;
      lines.push_back(*line);
    }
  }
  ASSERT_EQ(lines.size(), 3u);
  // The second line tells of the two drops the first period kept silent, the third of one.
  EXPECT_NE(lines[1].find('2'), std::string::npos) << lines[1];
  // The first line has nothing to count and must not carry the count text at all; the search is
  // for that text's first four bytes.
  EXPECT_EQ(lines[0].find(base::say(base::Text::kInputDroppedMore, {"0"}).substr(0, 4)), std::string::npos) << lines[0];
  EXPECT_NE(lines[2].find(base::say(base::Text::kInputDroppedMore, {"1"})), std::string::npos) << lines[2];
  EXPECT_NE(lines[1].find(base::say(base::Text::kInputDroppedMore, {"2"})), std::string::npos) << lines[1];
  // Each names its reason.
  EXPECT_NE(lines[0].find(base::say(base::Text::kInputDropNotOnLayout)), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find(base::say(base::Text::kInputDropNoKeysym)), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find(base::say(base::Text::kInputDropNoKey)), std::string::npos) << lines[2];
}

TEST(PasteRoute, CharactersTheLayoutLacksArePastedInRunsInOrderWithTheKeysAround) {
  using Kind = x11::XAction::Kind;
  using SK = paste::Step::Kind;
  // An action carries both the keysym, for typing, and the character itself, from which the pasted
  // text is built.
  const auto type = [](char32_t cp) { return x11::XAction{Kind::kType, 0, 0, 0, false, 0, x11::KeysymForCodePoint(cp), cp}; };
  const x11::XAction ctrl{Kind::kKey, 0, 0, 0, true, 0x11, 0xffe3, 0};
  const x11::XAction move{Kind::kMoveBy, 3, 4};
  struct In {
    x11::XAction action;
    bool onLayout;
  };
  struct Case {
    const char* what;
    bool on;                       ///< the clipboard route
    std::vector<In> in;
    std::vector<paste::Step> out;  ///< including what End() gives at the end of the text
  };
  const auto play = [](const x11::XAction& a) { return paste::Step{SK::kPlay, a, {}}; };
  const auto pasted = [](const char* utf8) { return paste::Step{SK::kPaste, {}, utf8}; };
  const auto dropped = [](const x11::XAction& a) { return paste::Step{SK::kDropNotOnLayout, a, {}}; };
  // Characters off the layout give no step at first; the next action on the layout brings out the
  // run and itself, in that order. In the second case 'b' thus returns two steps, the paste of
  // "ж😀" and then its own key. Without this order the pasted text would land behind keys that were
  // sent after it.
  const Case cases[] = {
      {"all on the layout", true, {{type('a'), true}, {type(0xE9), true}},
       {play(type('a')), play(type(0xE9))}},
      {"a run between keys", true,
       {{type('a'), true}, {type(0x436), false}, {type(0x1F600), false}, {type('b'), true}},
       {play(type('a')), pasted("ж😀"), play(type('b'))}},
      {"a run at the end of the text", true, {{type('a'), true}, {type(0xE9), false}, {type(0x20AC), false}},
       {play(type('a')), pasted("é€")}},
      {"a key or a move ends a run too", true,
       {{type(0xE9), false}, {ctrl, true}, {type(0x436), false}, {move, true}},
       {pasted("é"), play(ctrl), pasted("ж"), play(move)}},
      {"the route off: dropped, in place", false,
       {{type('a'), true}, {type(0x436), false}, {type(0x1F600), false}, {type('b'), true}},
       {play(type('a')), dropped(type(0x436)), dropped(type(0x1F600)), play(type('b'))}},
  };
  for (const Case& c : cases) {
    paste::Router router(c.on);
    std::vector<paste::Step> got;
    for (const In& i : c.in)
      for (paste::Step& s : router.Feed(i.action, i.onLayout)) got.push_back(std::move(s));
    if (auto last = router.End()) got.push_back(std::move(*last));
    EXPECT_EQ(got, c.out) << c.what;
    // End() hands over the run and forgets it, so asking again must not paste the same text twice.
    EXPECT_FALSE(router.End().has_value()) << c.what;
  }
  // Between records the run waits; it is pasted once no record has come for kRunGap.
  paste::Router router(true);
  const auto t0 = paste::Clock::time_point{} + std::chrono::hours(1);
  EXPECT_TRUE(router.Feed(type(0x1F600), false).empty());
  EXPECT_TRUE(router.Pending());
  // The first time is that of the last record, the second is now. One millisecond short of kRunGap
  // the run still waits; at exactly kRunGap it is handed over.
  EXPECT_FALSE(router.EndIfIdle(t0, t0 + paste::kRunGap - std::chrono::milliseconds(1)).has_value());
  EXPECT_EQ(router.EndIfIdle(t0, t0 + paste::kRunGap), pasted("😀"));
  EXPECT_FALSE(router.Pending());
  // However long the silence, an empty run gives nothing to paste.
  EXPECT_FALSE(router.EndIfIdle(t0, t0 + std::chrono::hours(1)).has_value());
}

// Pasting borrows the clipboard, so the old content may return only when the program has read the
// text. Given back too early, it would be pasted in place of the text.
TEST(PasteRoute, TheClipboardIsGivenBackHalfASecondAfterTheLastReadAndNeverDuringOne) {
  using std::chrono::milliseconds;
  const auto t0 = paste::Clock::time_point{} + std::chrono::hours(1);
  enum Ev { kStart, kEnd };
  struct Case {
    const char* what;
    std::vector<std::pair<Ev, int>> reads;  ///< (start or end, ms after the paste keys)
    int due;                                ///< ms after the paste keys
  };
  // With no read at all the wait is 1500 ms. After a finished read it is the end plus 500: 42
  // gives 542, 1410 gives 1910. A new read cancels the earlier time until it ends. 5000 is the
  // upper limit: an unfinished read waits for it, and 4800 + 500 = 5300 is cut down to it.
  const Case cases[] = {
      {"nothing reads: after the first-read wait", {}, 1500},
      {"GTK's two reads", {{kStart, 20}, {kEnd, 21}, {kStart, 40}, {kEnd, 42}}, 542},
      {"a read in progress holds it to the longest paste", {{kStart, 20}}, 5000},
      {"a read that starts late", {{kStart, 1400}, {kEnd, 1410}}, 1910},
      {"reads that go on and on end at the longest paste", {{kStart, 100}, {kEnd, 4800}}, 5000},
  };
  for (const Case& c : cases) {
    paste::RestoreClock clock(t0);
    for (const auto& [ev, at] : c.reads) {
      if (ev == kStart) clock.ReadStarted(t0 + milliseconds(at));
      if (ev == kEnd) clock.ReadFinished(t0 + milliseconds(at));
    }
    EXPECT_EQ(clock.Due(), t0 + milliseconds(c.due)) << c.what;
  }
}

TEST(PasteRoute, OffSwitchAndTheTypesSaved) {
  // An unset or empty variable leaves the route on; it has to be switched off in so many words.
  const std::pair<const char*, bool> values[] = {
      {nullptr, true}, {"", true}, {"on", true}, {"1", true}, {"off", false}, {"0", false}, {"no", false},
      {"false", false}};
  for (const auto& [value, on] : values) EXPECT_EQ(paste::RouteOn(value), on) << (value ? value : "(unset)");
  // TARGETS, MULTIPLE, TIMESTAMP and SAVE_TARGETS are requests of the X11 selection protocol and
  // not content, so they go, as do the empty name and the repeat. UTF-8 plain text moves to the
  // front, ahead of UTF8_STRING, though it was offered after it.
  EXPECT_EQ(paste::TypesToSave({"TARGETS", "UTF8_STRING", "text/plain;charset=utf-8", "text/plain;charset=utf-8",
                                "MULTIPLE", "image/png", "TIMESTAMP", "SAVE_TARGETS", ""}),
            (std::vector<std::string>{"text/plain;charset=utf-8", "UTF8_STRING", "image/png"}));
  EXPECT_EQ(paste::TypesToSave({"image/png", "text/html"}), (std::vector<std::string>{"image/png", "text/html"}));
  std::vector<std::string> many;
  for (int i = 0; i < 40; ++i) many.push_back("type/" + std::to_string(i));
  // Forty different types are offered, so it is the cap and not the removal of repeats that
  // shortens the list.
  EXPECT_EQ(paste::TypesToSave(many).size(), paste::kMaxSavedTypes);
}

TEST(PasteRoute, CtrlVWhereTheLayoutHasAVElseShiftInsert) {
  // The first two numbers are the keysyms of the modifier and the key, the last two their evdev
  // codes.
  EXPECT_EQ(paste::PasteKeysFor(true), (paste::PasteKeys{0xffe3, 0x76, 29, 47}));     // Control_L, v
  EXPECT_EQ(paste::PasteKeysFor(false), (paste::PasteKeys{0xffe1, 0xff63, 42, 110}));  // Shift_L, Insert
}

TEST(PipeIo, ReadsToTheEndWithinItsCapAndTime) {
  struct Case {
    std::string written;
    bool closeWriter;
    std::size_t cap;
    std::optional<std::string> read;
  };
  // An empty string and no value mean different things: a pipe that ended without data was read
  // successfully, while one over the cap or still open after the wait was not. Ten bytes against a
  // cap of nine give no value, not the first nine bytes.
  const Case cases[] = {
      {"aé€ж😀b", true, 100, "aé€ж😀b"},
      {"", true, 100, ""},
      {"0123456789", true, 9, std::nullopt},  // more than the cap
      {"open", false, 100, std::nullopt},     // the writer never ends: the wait runs out
  };
  for (const Case& c : cases) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Writing before anyone reads works here because these short texts fit into the pipe's buffer.
    ASSERT_TRUE(WriteAll(fds[1], c.written));
    if (c.closeWriter) close(fds[1]);
    EXPECT_EQ(ReadToEnd(fds[0], c.cap, std::chrono::milliseconds(200)), c.read) << c.written;
    close(fds[0]);
    // Closed only if it is still open: closing a number twice could hit a descriptor opened in
    // between.
    if (!c.closeWriter) close(fds[1]);
  }
  // A reader gone: the write fails without ending the program.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  // Writing to a pipe without a reader raises SIGPIPE, which by default ends the process. Reaching
  // the next line is therefore part of the check.
  EXPECT_FALSE(WriteAll(fds[1], "nobody reads"));
  close(fds[1]);
  // A reader that takes nothing: the write gives up once the pipe is full and stays full.
  ASSERT_EQ(pipe(fds), 0);
  // 4 MiB is far more than a Linux pipe holds by default. The read end is open but never read, so
  // a plain blocking write would hang the test here.
  EXPECT_FALSE(WriteAll(fds[1], std::string(4 * 1024 * 1024, 'x')));
  close(fds[0]);
  close(fds[1]);
}

TEST(WaylandLayout, BoundingBoxOfTheOutputs) {
  struct Case {
    std::vector<Rect> outputs;
    Rect box;
  };
  // Width and height come from the outermost edges: in the third case 1280 + 1920 = 3200 wide, and
  // 100 + 1024 = 1124 high, as the left output reaches lower. An output without area is left out;
  // counted, it would pull the last box's corner to 0, 0. No outputs give an empty box.
  const Case cases[] = {
      {{}, {}},
      {{{0, 0, 1280, 800}}, {0, 0, 1280, 800}},
      {{{0, 0, 1920, 1080}, {-1280, 100, 1280, 1024}}, {-1280, 0, 3200, 1124}},
      {{{0, 0, 1920, 1080}, {1920, -200, 1080, 1920}}, {0, -200, 3000, 1920}},
      {{{0, 0, 0, 0}, {10, 20, 30, 40}}, {10, 20, 30, 40}},
  };
  for (const Case& c : cases) {
    const Rect r = wayland::BoundingBox(c.outputs);
    // Compared as lists, so a failure prints all four numbers of both rectangles.
    EXPECT_EQ(std::vector<std::int64_t>({r.left, r.top, r.width, r.height}),
              std::vector<std::int64_t>({c.box.left, c.box.top, c.box.width, c.box.height}));
  }
}

// A compositor reports an output's mode in device pixels and before rotation, while pointer
// positions need the area it covers in the layout.
TEST(WaylandLayout, OutputAreaInLayoutPixels) {
  struct Case {
    const char* what;
    wayland::OutputReport report;
    Rect area;
  };
  // Fields: x, y, mode width, mode height, transform, scale, has logical, logical x, y, w, h.
  const Case cases[] = {
      {"plain mode", {1280, 0, 640, 480, 0, 1, false, 0, 0, 0, 0}, {1280, 0, 640, 480}},
      {"scale 2 halves the mode", {0, 0, 2560, 1600, 0, 2, false, 0, 0, 0, 0}, {0, 0, 1280, 800}},
      {"a quarter turn (90) swaps the sides", {-1080, 0, 1920, 1080, 1, 1, false, 0, 0, 0, 0}, {-1080, 0, 1080, 1920}},
      {"a half turn (180) keeps them", {0, 0, 1920, 1080, 2, 1, false, 0, 0, 0, 0}, {0, 0, 1920, 1080}},
      {"flipped and turned (flipped-270) swaps them, scale 2", {0, 0, 2160, 3840, 7, 2, false, 0, 0, 0, 0},
       {0, 0, 1920, 1080}},
      {"scale 0 counts as 1", {0, 0, 800, 600, 0, 0, false, 0, 0, 0, 0}, {0, 0, 800, 600}},
      {"xdg-output's logical rectangle wins (fractional scale 1.5)",
       {0, 0, 2880, 1800, 0, 2, true, 1280, -100, 1920, 1200},
       {1280, -100, 1920, 1200}},
  };
  // For the flipped-270 case, 2160 by 3840 first swaps to 3840 by 2160 and then halves to 1920 by
  // 1080. In the last case the whole-number scale 2 would give a width of 1440; only the logical
  // rectangle knows the real 2880 / 1.5 = 1920, and it also sets the position.
  for (const Case& c : cases) {
    const Rect r = wayland::OutputArea(c.report);
    EXPECT_EQ(std::vector<std::int64_t>({r.left, r.top, r.width, r.height}),
              std::vector<std::int64_t>({c.area.left, c.area.top, c.area.width, c.area.height}))
        << c.what;
  }
}

// The decision rests on what the compositor offers: with both managers the family is found even
// for an empty desktop name, and "sway" with the pointer manager alone is not enough, as keys
// could not be sent.
TEST(ChooseWayland, FamilyFromTheGlobalsOffered) {
  struct Case {
    const char* desktop;
    std::set<std::string, std::less<>> globals;
    WaylandFamily family;
  };
  const Case cases[] = {
      {"sway", {"zwlr_virtual_pointer_manager_v1", "zwp_virtual_keyboard_manager_v1"}, WaylandFamily::kWlroots},
      {"", {"zwlr_virtual_pointer_manager_v1", "zwp_virtual_keyboard_manager_v1", "wl_seat"}, WaylandFamily::kWlroots},
      {"sway", {"zwlr_virtual_pointer_manager_v1"}, WaylandFamily::kNone},
      {"weston", {"wl_seat", "wl_output"}, WaylandFamily::kNone},
  };
  for (const Case& c : cases) {
    // The set's std::less<> lets it look up a string_view without building a string first.
    const auto offers = [&c](std::string_view g) { return c.globals.count(g) > 0; };
    EXPECT_EQ(PickWaylandFamily(c.desktop, offers), c.family) << c.desktop;
  }
}

// The desktop variable is a list separated by colons, and a name must match a whole entry:
// "GNOME-Classic" is another desktop, not GNOME with something added. The empty entry after
// "sway:" matches nothing.
TEST(ChooseWayland, DesktopListNames) {
  EXPECT_TRUE(DesktopListNames("GNOME", "GNOME"));
  EXPECT_TRUE(DesktopListNames("ubuntu:GNOME", "GNOME"));
  EXPECT_TRUE(DesktopListNames("KDE", "KDE"));
  EXPECT_FALSE(DesktopListNames("GNOME-Classic", "GNOME"));
  EXPECT_FALSE(DesktopListNames("", "GNOME"));
  EXPECT_FALSE(DesktopListNames("sway:", "GNOME"));
  EXPECT_EQ(ParseInputKind("wlroots"), InputKind::kWlroots);
  // A near miss gives no value rather than the closest kind, so a misspelt setting can be noticed.
  EXPECT_FALSE(ParseInputKind("wlroot"));
}

}  // namespace
}  // namespace verdalo::input
