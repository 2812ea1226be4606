#include "input/x11_playback.h"

#include <algorithm>
#include <iterator>

#include "input/records.h"

namespace verdalo::input::x11 {
namespace {

// Keysym values (the X protocol's numbers) named as in the X headers.
constexpr std::uint32_t kXkBackSpace = 0xFF08;
constexpr std::uint32_t kXkTab = 0xFF09;
constexpr std::uint32_t kXkReturn = 0xFF0D;
constexpr std::uint32_t kXkEscape = 0xFF1B;
constexpr std::uint32_t kXkDelete = 0xFFFF;
constexpr std::uint32_t kXkLowerA = 0x61;
constexpr std::uint32_t kXkKp0 = 0xFFB0;
constexpr std::uint32_t kXkF1 = 0xFFBE;
/// Keysyms of Unicode characters outside Latin-1 are this offset plus the code point.
constexpr std::uint32_t kUnicodeKeysymOffset = 0x01000000;

/// Code points above Latin-1 that have a named keysym, sorted by code point (xkbcommon's table).
struct CodePointKeysym {
  std::uint32_t cp;
  std::uint32_t keysym;
};
constexpr CodePointKeysym kNamedKeysyms[] = {
#include "input/unicode_keysyms.inc"
};

/// True for the code points Unicode reserves as noncharacters (U+FDD0..U+FDEF, U+xxFFFE, U+xxFFFF).
bool IsNoncharacter(char32_t cp) { return (cp >= 0xFDD0 && cp <= 0xFDEF) || (cp & 0xFFFE) == 0xFFFE; }

struct VkKeysym {
  std::uint16_t vk;
  std::uint32_t keysym;
};

// Virtual-key codes without a regular range (letters, digits, numpad digits and F-keys are ranges).
constexpr VkKeysym kVkTable[] = {
    {0x03, 0xFF69},      // VK_CANCEL -> Cancel
    {0x08, kXkBackSpace},  // VK_BACK
    {0x09, kXkTab},      // VK_TAB
    {0x0C, 0xFF0B},      // VK_CLEAR -> Clear
    {0x0D, kXkReturn},   // VK_RETURN
    {0x10, 0xFFE1},      // VK_SHIFT -> Shift_L
    {0x11, 0xFFE3},      // VK_CONTROL -> Control_L
    {0x12, 0xFFE9},      // VK_MENU -> Alt_L
    {0x13, 0xFF13},      // VK_PAUSE -> Pause
    {0x14, 0xFFE5},      // VK_CAPITAL -> Caps_Lock
    {0x1B, kXkEscape},   // VK_ESCAPE
    {0x20, 0x0020},      // VK_SPACE -> space
    {0x21, 0xFF55},      // VK_PRIOR -> Prior (Page Up)
    {0x22, 0xFF56},      // VK_NEXT -> Next (Page Down)
    {0x23, 0xFF57},      // VK_END -> End
    {0x24, 0xFF50},      // VK_HOME -> Home
    {0x25, 0xFF51},      // VK_LEFT -> Left
    {0x26, 0xFF52},      // VK_UP -> Up
    {0x27, 0xFF53},      // VK_RIGHT -> Right
    {0x28, 0xFF54},      // VK_DOWN -> Down
    {0x29, 0xFF60},      // VK_SELECT -> Select
    {0x2A, 0xFF61},      // VK_PRINT -> Print
    {0x2B, 0xFF62},      // VK_EXECUTE -> Execute
    {0x2C, 0xFF61},      // VK_SNAPSHOT -> Print
    {0x2D, 0xFF63},      // VK_INSERT -> Insert
    {0x2E, kXkDelete},   // VK_DELETE -> Delete
    {0x2F, 0xFF6A},      // VK_HELP -> Help
    {0x5B, 0xFFEB},      // VK_LWIN -> Super_L
    {0x5C, 0xFFEC},      // VK_RWIN -> Super_R
    {0x5D, 0xFF67},      // VK_APPS -> Menu
    {0x5F, 0x1008FF2F},  // VK_SLEEP -> XF86Sleep
    {0x6A, 0xFFAA},      // VK_MULTIPLY -> KP_Multiply
    {0x6B, 0xFFAB},      // VK_ADD -> KP_Add
    {0x6C, 0xFFAC},      // VK_SEPARATOR -> KP_Separator
    {0x6D, 0xFFAD},      // VK_SUBTRACT -> KP_Subtract
    {0x6E, 0xFFAE},      // VK_DECIMAL -> KP_Decimal
    {0x6F, 0xFFAF},      // VK_DIVIDE -> KP_Divide
    {0x90, 0xFF7F},      // VK_NUMLOCK -> Num_Lock
    {0x91, 0xFF14},      // VK_SCROLL -> Scroll_Lock
    {0xA0, 0xFFE1},      // VK_LSHIFT -> Shift_L
    {0xA1, 0xFFE2},      // VK_RSHIFT -> Shift_R
    {0xA2, 0xFFE3},      // VK_LCONTROL -> Control_L
    {0xA3, 0xFFE4},      // VK_RCONTROL -> Control_R
    {0xA4, 0xFFE9},      // VK_LMENU -> Alt_L
    {0xA5, 0xFFEA},      // VK_RMENU -> Alt_R
    {0xA6, 0x1008FF26},  // VK_BROWSER_BACK -> XF86Back
    {0xA7, 0x1008FF27},  // VK_BROWSER_FORWARD -> XF86Forward
    {0xA8, 0x1008FF29},  // VK_BROWSER_REFRESH -> XF86Refresh
    {0xA9, 0x1008FF28},  // VK_BROWSER_STOP -> XF86Stop
    {0xAA, 0x1008FF1B},  // VK_BROWSER_SEARCH -> XF86Search
    {0xAB, 0x1008FF30},  // VK_BROWSER_FAVORITES -> XF86Favorites
    {0xAC, 0x1008FF18},  // VK_BROWSER_HOME -> XF86HomePage
    {0xAD, 0x1008FF12},  // VK_VOLUME_MUTE -> XF86AudioMute
    {0xAE, 0x1008FF11},  // VK_VOLUME_DOWN -> XF86AudioLowerVolume
    {0xAF, 0x1008FF13},  // VK_VOLUME_UP -> XF86AudioRaiseVolume
    {0xB0, 0x1008FF17},  // VK_MEDIA_NEXT_TRACK -> XF86AudioNext
    {0xB1, 0x1008FF16},  // VK_MEDIA_PREV_TRACK -> XF86AudioPrev
    {0xB2, 0x1008FF15},  // VK_MEDIA_STOP -> XF86AudioStop
    {0xB3, 0x1008FF14},  // VK_MEDIA_PLAY_PAUSE -> XF86AudioPlay
    {0xB4, 0x1008FF19},  // VK_LAUNCH_MAIL -> XF86Mail
    {0xB5, 0x1008FF32},  // VK_LAUNCH_MEDIA_SELECT -> XF86AudioMedia
    {0xB6, 0x1008FF33},  // VK_LAUNCH_APP1 -> XF86MyComputer
    {0xB7, 0x1008FF1D},  // VK_LAUNCH_APP2 -> XF86Calculator
    {0xBA, 0x003B},      // VK_OEM_1 -> semicolon
    {0xBB, 0x003D},      // VK_OEM_PLUS -> equal
    {0xBC, 0x002C},      // VK_OEM_COMMA -> comma
    {0xBD, 0x002D},      // VK_OEM_MINUS -> minus
    {0xBE, 0x002E},      // VK_OEM_PERIOD -> period
    {0xBF, 0x002F},      // VK_OEM_2 -> slash
    {0xC0, 0x0060},      // VK_OEM_3 -> grave
    {0xDB, 0x005B},      // VK_OEM_4 -> bracketleft
    {0xDC, 0x005C},      // VK_OEM_5 -> backslash
    {0xDD, 0x005D},      // VK_OEM_6 -> bracketright
    {0xDE, 0x0027},      // VK_OEM_7 -> apostrophe
    {0xE2, 0x003C},      // VK_OEM_102 -> less
};

}  // namespace

std::int64_t WheelAccumulator::Add(std::int32_t amount) {
  rest_ += amount;
  const std::int64_t notches = rest_ / kWheelNotch;  // toward zero: the remainder keeps the sign
  rest_ -= notches * kWheelNotch;
  return std::clamp(notches, -kMaxNotchesPerRecord, kMaxNotchesPerRecord);
}

std::optional<char32_t> TextUnitJoiner::Feed(std::uint16_t unit, bool release) {
  if (release) return std::nullopt;
  const bool high = unit >= 0xD800 && unit <= 0xDBFF;
  const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
  if (low) {
    if (!high_) return std::nullopt;  // a lone low surrogate types nothing
    const char32_t cp = 0x10000 + ((static_cast<char32_t>(*high_) - 0xD800) << 10) + (unit - 0xDC00);
    high_.reset();
    return cp;
  }
  high_.reset();  // a high surrogate not followed by its low one is dropped
  if (high) {
    high_ = unit;
    return std::nullopt;
  }
  return unit;
}

std::uint32_t KeysymForVk(std::uint16_t vk) {
  if (vk >= 'A' && vk <= 'Z') return kXkLowerA + (vk - 'A');  // the key, not the shifted letter
  if (vk >= '0' && vk <= '9') return vk;
  if (vk >= 0x60 && vk <= 0x69) return kXkKp0 + (vk - 0x60);  // VK_NUMPAD0..9
  if (vk >= 0x70 && vk <= 0x87) return kXkF1 + (vk - 0x70);   // VK_F1..F24
  const auto* it = std::find_if(std::begin(kVkTable), std::end(kVkTable),
                                [vk](const VkKeysym& e) { return e.vk == vk; });
  return it == std::end(kVkTable) ? 0 : it->keysym;
}

std::uint32_t KeysymForCodePoint(char32_t cp) {
  switch (cp) {
    case 0x08: return kXkBackSpace;
    case 0x09: return kXkTab;
    case 0x0A:
    case 0x0D: return kXkReturn;
    case 0x1B: return kXkEscape;
    case 0x7F: return kXkDelete;
    default: break;
  }
  if (cp < 0x20 || (cp >= 0x80 && cp < 0xA0)) return 0;  // other control characters
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || IsNoncharacter(cp)) return 0;
  if (cp <= 0xFF) return cp;  // Latin-1 keysyms equal their code points
  // Layouts list many characters under their named keysyms (EuroSign, Cyrillic_pe, Greek_alpha),
  // and compositors compare keysyms exactly: the named one comes first, as in xkbcommon.
  const auto it = std::lower_bound(std::begin(kNamedKeysyms), std::end(kNamedKeysyms), cp,
                                   [](const CodePointKeysym& e, char32_t c) { return e.cp < c; });
  if (it != std::end(kNamedKeysyms) && it->cp == cp) return it->keysym;
  return kUnicodeKeysymOffset + cp;
}

std::vector<XAction> RecordTranslator::Translate(const RawInput& record, const Rect& root) {
  std::vector<XAction> out;
  const DecodedRecord d = DecodeRecord(record);
  if (d.type == kInputMouse) {
    const std::uint32_t f = d.mouseFlags;
    if (f & kMouseMove) {
      XAction a;
      if (f & kMouseAbsolute) {
        a.kind = XAction::Kind::kMoveTo;
        a.x = root.left + PixelFromNormalised(d.dx, root.width);
        a.y = root.top + PixelFromNormalised(d.dy, root.height);
      } else {
        a.kind = XAction::Kind::kMoveBy;
        a.x = d.dx;
        a.y = d.dy;
      }
      out.push_back(a);
    }
    // The button flags in the order Windows applies them.
    struct FlagButton {
      std::uint32_t flag;
      unsigned button;
      bool press;
    };
    static constexpr FlagButton kButtons[] = {
        {kMouseLeftDown, kButtonLeft, true},    {kMouseLeftUp, kButtonLeft, false},
        {kMouseRightDown, kButtonRight, true},  {kMouseRightUp, kButtonRight, false},
        {kMouseMiddleDown, kButtonMiddle, true}, {kMouseMiddleUp, kButtonMiddle, false}};
    for (const FlagButton& b : kButtons) {
      if (!(f & b.flag)) continue;
      const unsigned bit = 1u << b.button;
      if (!b.press && !(buttonsDown_ & bit)) continue;  // not down: nothing to release
      buttonsDown_ = b.press ? (buttonsDown_ | bit) : (buttonsDown_ & ~bit);
      out.push_back(XAction{XAction::Kind::kButton, 0, 0, b.button, b.press, 0, 0, 0});
    }
    const auto clicks = [&out](std::int64_t notches, unsigned positive, unsigned negative) {
      const unsigned button = notches > 0 ? positive : negative;
      for (std::int64_t i = 0; i < (notches > 0 ? notches : -notches); ++i) {
        out.push_back(XAction{XAction::Kind::kButton, 0, 0, button, true, 0, 0, 0});
        out.push_back(XAction{XAction::Kind::kButton, 0, 0, button, false, 0, 0, 0});
      }
    };
    // Vertical: positive turns the wheel forward (button 4); horizontal: positive is right (button 7).
    if (f & kMouseWheel) clicks(vertical_.Add(d.mouseData), kButtonWheelUp, kButtonWheelDown);
    if (f & kMouseHWheel) clicks(horizontal_.Add(d.mouseData), kButtonWheelRight, kButtonWheelLeft);
  } else if (d.type == kInputKeyboard) {
    const bool release = (d.keyFlags & kKeyUp) != 0;
    if (d.keyFlags & kKeyUnicode) {
      if (const auto cp = text_.Feed(d.scan, release)) {
        const std::uint32_t ks = KeysymForCodePoint(*cp);
        out.push_back(XAction{ks ? XAction::Kind::kType : XAction::Kind::kDrop, 0, 0, 0, true, 0, ks, *cp});
      }
    } else if (const std::uint32_t ks = KeysymForVk(d.vk)) {
      out.push_back(XAction{XAction::Kind::kKey, 0, 0, 0, !release, d.vk, ks, 0});
    }
  }
  return out;
}

}  // namespace verdalo::input::x11
