// How records become X actions: inverse pixel mapping, wheel notches, keysyms, text joining.
#include <gtest/gtest.h>
#include <X11/XF86keysym.h>
#include <X11/keysym.h>

#include <vector>

#include "input/input.h"
#include "input/records.h"
#include "input/x11_playback.h"

namespace verdalo::input::x11 {
namespace {

TEST(X11Playback, EveryPixelOfEveryWidthComesBackExactly) {
  // An absolute move to pixel p is sent as floor(p * 65535 / width); the player must find p again,
  // for every pixel including both edges, on any width up to 65535.
  std::vector<std::int64_t> widths;
  for (std::int64_t w = 1; w <= 4100; ++w) widths.push_back(w);
  // The inner loop runs once per pixel, so trying all widths up to 65535 would mean about two
  // billion checks; beyond 4100 a few larger sizes and the upper limit stand for the rest.
  for (std::int64_t w : {5120, 7680, 8192, 15360, 32767, 32768, 65534, 65535}) widths.push_back(w);
  for (const std::int64_t w : widths) {
    for (std::int64_t p = 0; p < w; ++p) {
      // The rectangle is one row high and y stays 0, so just the x mapping is under test. Flooring
      // loses less than one unit, and a unit is w / 65535 pixels, at most one while w is within
      // 65535; rounding up on the way back therefore lands on p again. For width 1920 and pixel 1,
      // 34.13 is sent as 34, and 34 * 1920 / 65535 = 0.996 rounds up to 1.
      const auto n = NormalisedMove(Rect{0, 0, w, 1}, p, 0);
      // Fatal, because the next check dereferences n.
      ASSERT_TRUE(n.has_value());
      ASSERT_EQ(PixelFromNormalised(n->x, w), p) << "width " << w << " pixel " << p;
    }
  }
}

TEST(X11Playback, PixelFromNormalisedClampsForeignValues) {
  struct Case {
    std::int64_t normalised, extent, pixel;
  };
  // The scaled value is rounded up and then held between 0 and extent - 1. With 1920 pixels, 35
  // scales to 1.03 and becomes pixel 2, 65499 scales to 1918.95 and becomes 1919, and 65535 scales
  // to 1920 and is pulled back to 1919. An extent of zero or less has no valid pixel and gives 0.
  const Case cases[] = {
      {0, 1920, 0},      {-5, 1920, 0},        {65535, 1920, 1919}, {70000, 1920, 1919},
      {65500, 1920, 1919}, {65499, 1920, 1919}, {65466, 1920, 1918}, {34, 1920, 1},
      {35, 1920, 2},     {0, 0, 0},            {100, -3, 0},        {65535, 1, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PixelFromNormalised(c.normalised, c.extent), c.pixel) << c.normalised << " / " << c.extent;
}

TEST(X11Playback, WheelKeepsTheRemainderPerAxis) {
  struct Step {
    std::int32_t amount;
    std::int64_t notches;
  };
  // A notch is 120 units; Add returns the whole notches and carries the rest, sign included, into
  // the next call. In the second sequence the sum after the third step is 60, the fourth takes it
  // to 0, and two more steps of -60 are needed before -1 comes out. Division truncates toward
  // zero: -2000 gives -16 and leaves -80, which -40 completes. The last sequence reaches the cap
  // on one record in both directions; INT_MIN is written as a subtraction because 2147483648 does
  // not fit in an int.
  const std::vector<std::vector<Step>> sequences = {
      {{120, 1}, {240, 2}, {-120, -1}},
      {{60, 0}, {60, 1}, {60, 0}, {-60, 0}, {-60, 0}, {-60, -1}, {-60, 0}},
      {{-60, 0}, {-61, -1}, {1, 0}, {120, 1}},
      {{119, 0}, {1, 1}},
      {{0, 0}, {0, 0}},
      {{-2000, -16}, {-40, -1}},
      {{40000, 333}, {40, 0}, {40, 1}},
      {{2147483647, kMaxNotchesPerRecord}, {-2147483647 - 1, -kMaxNotchesPerRecord}},
  };
  for (const auto& seq : sequences) {
    // A new accumulator for each sequence, so that no remainder leaks from one into the next.
    WheelAccumulator acc;
    for (const Step& s : seq) EXPECT_EQ(acc.Add(s.amount), s.notches) << "amount " << s.amount;
  }
}

TEST(X11Playback, TextUnitsJoinIntoCodePoints) {
  struct Feed {
    std::uint16_t unit;
    bool release;
    char32_t typed;  // 0: nothing typed
  };
  // A high surrogate is held until the next press. D83D then DE00 gives 0x10000 + (0x3D << 10) +
  // 0x200 = 0x1F600. A press that is not a low surrogate discards the held half, which is why the
  // DE00 after the letter 0x62 types nothing. Releases yield nothing, so the trailing halves of a
  // pair do not type it again.
  const std::vector<std::vector<Feed>> sequences = {
      {{0x61, false, 0x61}, {0x61, true, 0}},
      // The four records of a pair: typed once, on the second press.
      {{0xD83D, false, 0}, {0xDE00, false, 0x1F600}, {0xD83D, true, 0}, {0xDE00, true, 0}},
      {{0xDBFF, false, 0}, {0xDFFF, false, 0x10FFFF}, {0xDBFF, true, 0}, {0xDFFF, true, 0}},
      // A lone low surrogate, and a high one followed by a letter, type only the letter.
      {{0xDE00, false, 0}, {0xDE00, true, 0}, {0xD83D, false, 0}, {0x62, false, 0x62}, {0xDE00, false, 0}},
      {{0xFFFD, false, 0xFFFD}, {0x0A, false, 0x0A}},
  };
  for (const auto& seq : sequences) {
    TextUnitJoiner j;
    for (const Feed& f : seq) {
      const auto got = j.Feed(f.unit, f.release);
      // An empty result is folded into 0, the table's mark for nothing typed. The casts make a
      // failure print plain numbers instead of characters.
      EXPECT_EQ(static_cast<std::uint32_t>(got.value_or(0)), static_cast<std::uint32_t>(f.typed)) << "unit " << f.unit << (f.release ? " up" : " down");
    }
  }
}

TEST(X11Playback, VirtualKeysMapToKeysyms) {
  struct Case {
    std::uint16_t vk;
    std::uint32_t keysym;
  };
  // Letters map to the lower-case keysym, since a virtual key names a key and Shift arrives as a
  // record of its own. The generic modifiers 0x10 to 0x12 map to the left-hand key, while 0xA1,
  // 0xA3 and 0xA5 name the right-hand ones. Runs of keys are checked at their ends: F1 is 0x70 and
  // F24 is 0x70 + 23 = 0x87.
  const Case cases[] = {
      {0x08, XK_BackSpace}, {0x09, XK_Tab},         {0x0D, XK_Return},       {0x10, XK_Shift_L},
      {0x11, XK_Control_L}, {0x12, XK_Alt_L},       {0x5B, XK_Super_L},      {0x5C, XK_Super_R},
      {0x1B, XK_Escape},    {0x20, XK_space},       {0x21, XK_Prior},        {0x22, XK_Next},
      {0x23, XK_End},       {0x24, XK_Home},        {0x25, XK_Left},         {0x26, XK_Up},
      {0x27, XK_Right},     {0x28, XK_Down},        {0x2C, XK_Print},        {0x2D, XK_Insert},
      {0x2E, XK_Delete},    {0x14, XK_Caps_Lock},   {0x5D, XK_Menu},         {'A', XK_a},
      {'D', XK_d},          {'Z', XK_z},            {'0', XK_0},             {'9', XK_9},
      {0x60, XK_KP_0},      {0x69, XK_KP_9},        {0x6A, XK_KP_Multiply},  {0x6F, XK_KP_Divide},
      {0x70, XK_F1},        {0x7B, XK_F12},         {0x87, XK_F24},          {0x90, XK_Num_Lock},
      {0xA0, XK_Shift_L},   {0xA1, XK_Shift_R},     {0xA3, XK_Control_R},    {0xA5, XK_Alt_R},
      {0xAD, XF86XK_AudioMute}, {0xAE, XF86XK_AudioLowerVolume}, {0xAF, XF86XK_AudioRaiseVolume},
      {0xB3, XF86XK_AudioPlay}, {0xA6, XF86XK_Back}, {0xA8, XF86XK_Refresh}, {0xB7, XF86XK_Calculator},
      {0xBA, XK_semicolon}, {0xBB, XK_equal},       {0xBC, XK_comma},        {0xBD, XK_minus},
      {0xBE, XK_period},    {0xBF, XK_slash},       {0xC0, XK_grave},        {0xDB, XK_bracketleft},
      {0xDC, XK_backslash}, {0xDD, XK_bracketright}, {0xDE, XK_apostrophe},
      // No key: 0 means nothing is played.
      {0x00, 0},            {0x07, 0},              {0x0A, 0},               {0xFF, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(KeysymForVk(c.vk), c.keysym) << "vk " << c.vk;
}

TEST(X11Playback, CodePointsMapToKeysyms) {
  struct Case {
    char32_t cp;
    std::uint32_t keysym;
  };
  // Printable Latin-1 characters have a keysym equal to their code, and a character without a
  // named keysym gets 0x01000000 plus its code point, so 0x4E2D becomes 0x01004E2D. Control
  // characters map to a key where one exists, with line feed and carriage return both giving
  // Return; the other controls, surrogates and values above 0x10FFFF give 0.
  const Case cases[] = {
      {'a', XK_a},          {'A', XK_A},        {' ', XK_space},      {'~', XK_asciitilde},
      {0xE9, XK_eacute},    {0xA0, XK_nobreakspace}, {0xFF, XK_ydiaeresis},
      // Characters with a named keysym get that one: layouts list them so, compositors compare exactly
      // (0x0aae is ellipsis, of the publishing keysyms keysym.h leaves out).
      {0x20AC, XK_EuroSign}, {0x043F, XK_Cyrillic_pe}, {0x0416, XK_Cyrillic_ZHE}, {0x03B1, XK_Greek_alpha},
      {0x05D0, XK_hebrew_aleph}, {0x0153, XK_oe},   {0x2026, 0x0AAE}, {0x0E01, XK_Thai_kokai},
      // The others their Unicode keysym.
      {0x4E2D, 0x01004E2D}, {0x1F600, 0x0101F600}, {0x1000, 0x01001000}, {0x10FFFD, 0x0110FFFD},
      {0x0456, XK_Ukrainian_i},
      {0x0A, XK_Return},    {0x0D, XK_Return},  {0x09, XK_Tab},       {0x08, XK_BackSpace},
      {0x1B, XK_Escape},    {0x7F, XK_Delete},  {0x00, 0},            {0x01, 0},
      {0x1F, 0},            {0x85, 0},          {0xD800, 0},          {0x110000, 0},
      // Noncharacters have no keysym.
      {0xFDD0, 0},          {0xFFFE, 0},        {0xFFFF, 0},          {0x10FFFF, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(KeysymForCodePoint(c.cp), c.keysym) << "U+" << std::hex << static_cast<std::uint32_t>(c.cp);
}

using Kind = XAction::Kind;
// These helpers fill XAction by position: kind, x, y, button, press, virtual key, keysym, code
// point. A change to the order of its fields must be repeated here, or the expected actions
// silently mean something else.
XAction MoveTo(std::int64_t x, std::int64_t y) { return {Kind::kMoveTo, x, y, 0, false, 0, 0, 0}; }
XAction Button(unsigned b, bool press) { return {Kind::kButton, 0, 0, b, press, 0, 0, 0}; }
XAction KeyAction(std::uint16_t vk, std::uint32_t ks, bool press) { return {Kind::kKey, 0, 0, 0, press, vk, ks, 0}; }
// A typed character is a single action with press set; no release action follows it.
XAction Type(std::uint32_t ks, char32_t cp) { return {Kind::kType, 0, 0, 0, true, 0, ks, cp}; }
// The code point is kept although there is no keysym, so the receiver of the action can report
// which character was lost.
XAction Drop(char32_t cp) { return {Kind::kDrop, 0, 0, 0, true, 0, 0, cp}; }

TEST(X11Playback, RecordsBecomeActionsInOrder) {
  struct Case {
    const char* name;
    RawInput record;
    std::vector<XAction> actions;
  };
  // The absolute case below depends on this size: 1365 * 65535 / 1366 floors to 65487 and 767 *
  // 65535 / 768 floors to 65449, and the translator must turn these back into 1365 and 767.
  const Rect root{0, 0, 1366, 768};
  // X has no wheel events in its core protocol: a notch is a click of button 4 (up), 5 (down), 6
  // (left) or 7 (right), so an amount of 240 becomes two press and release pairs. An unknown
  // virtual key produces no action at all, whereas a character that cannot be typed produces a
  // drop.
  const std::vector<Case> cases = {
      {"absolute move to the last pixel", MouseRecord(kMouseMoveAbsolute, 65487, 65449, 0), {MoveTo(1365, 767)}},
      {"absolute move to the origin", MouseRecord(kMouseMoveAbsolute, 0, 0, 0), {MoveTo(0, 0)}},
      {"relative move", MouseRecord(kMouseMove, -3, 4, 0), {{Kind::kMoveBy, -3, 4, 0, false, 0, 0, 0}}},
      {"left down", MouseRecord(kMouseLeftDown, 0, 0, 0), {Button(1, true)}},
      {"left up while not down: nothing", MouseRecord(kMouseLeftUp, 0, 0, 0), {}},
      {"right down", MouseRecord(kMouseRightDown, 0, 0, 0), {Button(3, true)}},
      {"right up while not down: nothing", MouseRecord(kMouseRightUp, 0, 0, 0), {}},
      {"middle down", MouseRecord(kMouseMiddleDown, 0, 0, 0), {Button(2, true)}},
      {"middle up while not down: nothing", MouseRecord(kMouseMiddleUp, 0, 0, 0), {}},
      {"wheel forward two notches", MouseRecord(kMouseWheel, 0, 0, 240),
       {Button(4, true), Button(4, false), Button(4, true), Button(4, false)}},
      {"wheel backward", MouseRecord(kMouseWheel, 0, 0, -120), {Button(5, true), Button(5, false)}},
      {"horizontal right", MouseRecord(kMouseHWheel, 0, 0, 120), {Button(7, true), Button(7, false)}},
      {"horizontal left", MouseRecord(kMouseHWheel, 0, 0, -120), {Button(6, true), Button(6, false)}},
      {"key down", KeyRecord(0x11, false), {KeyAction(0x11, XK_Control_L, true)}},
      {"key up", KeyRecord(0x5B, true), {KeyAction(0x5B, XK_Super_L, false)}},
      {"unknown key", KeyRecord(0x07, false), {}},
      {"text press types", UnicodeRecord(0xE9, false), {Type(XK_eacute, 0xE9)}},
      {"text release types nothing", UnicodeRecord(0xE9, true), {}},
      {"line feed types Return", UnicodeRecord(0x0A, false), {Type(XK_Return, 0x0A)}},
      {"the euro sign types EuroSign", UnicodeRecord(0x20AC, false), {Type(XK_EuroSign, 0x20AC)}},
      {"a control character without a key is dropped, and says so", UnicodeRecord(0x01, false), {Drop(0x01)}},
      {"a noncharacter is dropped, and says so", UnicodeRecord(0xFFFE, false), {Drop(0xFFFE)}},
  };
  for (const Case& c : cases) {
    // The translator remembers held buttons, wheel remainders and a pending surrogate, so each
    // case needs its own; the releases expected to give nothing rely on no button being down.
    RecordTranslator t;
    EXPECT_EQ(t.Translate(c.record, root), c.actions) << c.name;
  }
}

// A compositor warns about a release of a button that is not down (mutter) or hands it to the
// focused window (KWin): only buttons that were pressed are released.
TEST(X11Playback, OnlyButtonsThatAreDownAreReleased) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> flags;  // one mouse record each
    std::vector<XAction> actions;
  };
  // A release is passed on once and clears the held state, so the second left release after a drag
  // disappears. Buttons are tracked separately: releasing left leaves a held right button alone.
  // When one record carries both flags, the press comes out before the release, and the later
  // release finds nothing down.
  const std::vector<Case> cases = {
      {"channel end with nothing down", {kMouseLeftUp, kMouseRightUp}, {}},
      {"drag, then the channel end", {kMouseLeftDown, kMouseLeftUp, kMouseLeftUp, kMouseRightUp},
       {Button(1, true), Button(1, false)}},
      {"channel end during a drag", {kMouseLeftDown, kMouseLeftUp, kMouseRightUp}, {Button(1, true), Button(1, false)}},
      {"right held, left released", {kMouseRightDown, kMouseLeftUp, kMouseRightUp}, {Button(3, true), Button(3, false)}},
      {"press and release in one record", {kMouseMiddleDown | kMouseMiddleUp, kMouseMiddleUp},
       {Button(2, true), Button(2, false)}},
      {"clicks after clicks", {kMouseLeftDown, kMouseLeftUp, kMouseLeftDown, kMouseLeftUp},
       {Button(1, true), Button(1, false), Button(1, true), Button(1, false)}},
  };
  const Rect root{0, 0, 100, 100};
  for (const Case& c : cases) {
    // One translator sees the whole sequence, since the result of a release depends on the records
    // before it.
    RecordTranslator t;
    std::vector<XAction> all;
    for (std::uint32_t f : c.flags) {
      const auto a = t.Translate(MouseRecord(f, 0, 0, 0), root);
      all.insert(all.end(), a.begin(), a.end());
    }
    EXPECT_EQ(all, c.actions) << c.name;
  }
}

TEST(X11Playback, WheelRemaindersAreKeptApartPerAxis) {
  RecordTranslator t;
  const Rect root{0, 0, 100, 100};
  // Half notches alternate between the axes. With a shared remainder the sums would run 60, 0, 60,
  // 0 and no click would come out; kept apart, each axis reaches 120 or -120 on its second record.
  EXPECT_TRUE(t.Translate(MouseRecord(kMouseWheel, 0, 0, 60), root).empty());
  EXPECT_TRUE(t.Translate(MouseRecord(kMouseHWheel, 0, 0, -60), root).empty());
  EXPECT_EQ(t.Translate(MouseRecord(kMouseWheel, 0, 0, 60), root),
            (std::vector<XAction>{Button(4, true), Button(4, false)}));
  EXPECT_EQ(t.Translate(MouseRecord(kMouseHWheel, 0, 0, -60), root),
            (std::vector<XAction>{Button(6, true), Button(6, false)}));
}

TEST(X11Playback, SurrogatePairTypesOnceAcrossFourRecords) {
  RecordTranslator t;
  const Rect root{0, 0, 100, 100};
  std::vector<XAction> all;
  for (const RawInput& r : {UnicodeRecord(0xD83D, false), UnicodeRecord(0xDE00, false), UnicodeRecord(0xD83D, true),
                            UnicodeRecord(0xDE00, true)}) {
    const auto a = t.Translate(r, root);
    all.insert(all.end(), a.begin(), a.end());
  }
  // The character has no named keysym, so it is typed as 0x01000000 + 0x1F600.
  EXPECT_EQ(all, (std::vector<XAction>{Type(0x0101F600, 0x1F600)}));
}

}  // namespace
}  // namespace verdalo::input::x11
