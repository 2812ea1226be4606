// Known-answer tables: the exact 40-byte records each input operation submits, as hex.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "input/input.h"
#include "input/records.h"

namespace verdalo::input {
namespace {

// Expected records are spelled out field by field as little-endian hex, so a table row reads
// like the record layout: type, alignment, the event's fields, zero padding.
std::string Mouse(const char* dx, const char* dy, const char* data, const char* flags) {
  // The pieces add up to 80 hex digits, or 40 bytes: six 4-byte values (type, alignment, dx, dy,
  // data, flags), then 16 bytes of zeros. Arguments must already be in little-endian byte order,
  // so 0x7fff is passed as ff7f0000.
  return std::string("00000000") + "00000000" + dx + dy + data + flags + "00000000" + "00000000" + "0000000000000000";
}
// Button records carry no movement and no data, so only the flags differ between them.
std::string Flags(const char* flags) { return Mouse("00000000", "00000000", "00000000", flags); }
std::string Key(const char* vk, const char* scan, const char* flags) {
  // The virtual key and the scan code take two bytes each, so they are passed as four hex digits,
  // unlike the eight used for mouse values. The longer zero tail brings the shorter keyboard
  // fields up to the same 40 bytes.
  return std::string("01000000") + "00000000" + vk + scan + flags + "00000000" + "00000000" + "0000000000000000" +
         "0000000000000000";
}
// A virtual-key press has a zero scan code and no flags; the release differs only in the key-up
// bit, 2.
std::string VkDown(const char* vk) { return Key(vk, "0000", "00000000"); }
std::string VkUp(const char* vk) { return Key(vk, "0000", "02000000"); }
// Text units travel in the scan field with a zero virtual key and flag 4, which marks the scan
// value as a UTF-16 unit. Releasing adds the key-up bit, giving 6.
std::string UnitDown(const char* unit) { return Key("0000", unit, "04000000"); }
std::string UnitUp(const char* unit) { return Key("0000", unit, "06000000"); }

/// Records every submission as hex and answers the metrics and pointer it was given.
class RecordingPlayer : public Player {
 public:
  // Tests change these values between calls to imitate a desktop or pointer that moves while the
  // device is in use.
  Rect desktop{0, 0, 1920, 1080};
  std::int32_t cursorX = 0;
  std::int32_t cursorY = 0;
  std::vector<std::string> sent;
  // The indices are kept in call order, so a test can check both which metrics were read and how
  // often.
  std::vector<int> metricCalls;

  void SendInput(const RawInput& record) override { sent.push_back(ToHex(record)); }
  std::int32_t GetSystemMetrics(int index) override {
    metricCalls.push_back(index);
    // Indices 76 to 79 are the Windows virtual-screen metrics: left, top, width and height of the
    // area spanning the monitors.
    switch (index) {
      case 76: return static_cast<std::int32_t>(desktop.left);
      case 77: return static_cast<std::int32_t>(desktop.top);
      case 78: return static_cast<std::int32_t>(desktop.width);
      case 79: return static_cast<std::int32_t>(desktop.height);
      default: return 12345;  // an index the device must never ask for
    }
  }
  void GetCursorPos(std::int32_t& x, std::int32_t& y) override {
    x = cursorX;
    y = cursorY;
  }
};

TEST(InputRecords, FrameLayoutOfOneMoveAndOneKey) {
  RecordingPlayer p;
  auto dev = MakeRecordDevice(p);
  dev->MoveAbs(960, 540);
  dev->Key(8);
  // The move gives one record and the key two, a press followed by its release. These rows are
  // written as raw hex, independent of the helpers above, so a mistake in a helper cannot hide a
  // layout change.
  ASSERT_EQ(p.sent.size(), 3u);
  EXPECT_EQ(p.sent[0], "0000000000000000ff7f0000ff7f00000000000001c0000000000000000000000000000000000000");
  EXPECT_EQ(p.sent[1], "01000000000000000800000000000000000000000000000000000000000000000000000000000000");
  EXPECT_EQ(p.sent[2], "01000000000000000800000002000000000000000000000000000000000000000000000000000000");
}

struct MoveCase {
  const char* name;
  Rect desktop;
  std::int64_t x;
  std::int64_t y;
  std::vector<std::string> records;
};

// The expected coordinates follow (x - left) * 65535 / width, rounded down, after clamping to the
// desktop; y works the same way with top and height. For x = 1919 on two monitors that is 3839 *
// 65535 / 3840 = 65517, or 0xffed, written edff0000. Flags 0xc001 combine move, absolute and
// virtual desktop. A width or height of zero or less leaves nothing to scale by, so no record is
// expected.
TEST(InputRecords, MoveAbsTable) {
  const Rect one{0, 0, 1920, 1080};
  const Rect two{-1920, 0, 3840, 1080};
  const std::vector<MoveCase> cases = {
      {"centre of one monitor", one, 960, 540, {Mouse("ff7f0000", "ff7f0000", "00000000", "01c00000")}},
      {"last pixel of one monitor", one, 1919, 1079, {Mouse("dcff0000", "c2ff0000", "00000000", "01c00000")}},
      {"origin", one, 0, 0, {Mouse("00000000", "00000000", "00000000", "01c00000")}},
      {"clamped right and top", one, 5000, -50, {Mouse("dcff0000", "00000000", "00000000", "01c00000")}},
      {"clamped far left and bottom", one, INT64_MIN, INT64_MAX,
       {Mouse("00000000", "c2ff0000", "00000000", "01c00000")}},
      {"left edge of two monitors", two, -1920, 0, {Mouse("00000000", "00000000", "00000000", "01c00000")}},
      {"primary origin on two monitors", two, 0, 540, {Mouse("ff7f0000", "ff7f0000", "00000000", "01c00000")}},
      {"last pixel of two monitors", two, 1919, 1079, {Mouse("edff0000", "c2ff0000", "00000000", "01c00000")}},
      {"left of two monitors clamped", two, -5000, 2000, {Mouse("00000000", "c2ff0000", "00000000", "01c00000")}},
      {"monitor above, negative top", Rect{0, -1080, 1920, 2160}, 100, -2000,
       {Mouse("550d0000", "00000000", "00000000", "01c00000")}},
      {"one-pixel desktop", Rect{5, 5, 1, 1}, 7, 7, {Mouse("00000000", "00000000", "00000000", "01c00000")}},
      {"zero width", Rect{0, 0, 0, 1080}, 10, 10, {}},
      {"zero height", Rect{0, 0, 1920, 0}, 10, 10, {}},
      {"negative width", Rect{0, 0, -5, 1080}, 10, 10, {}},
      {"negative height", Rect{0, 0, 1920, -1}, 10, 10, {}},
  };
  for (const MoveCase& c : cases) {
    RecordingPlayer p;
    p.desktop = c.desktop;
    MakeRecordDevice(p)->MoveAbs(c.x, c.y);
    EXPECT_EQ(p.sent, c.records) << c.name;
    // The four metrics are read once each and in this order even when the desktop turns out to be
    // empty and nothing is sent.
    EXPECT_EQ(p.metricCalls, (std::vector<int>{76, 77, 78, 79})) << c.name;
  }
}

TEST(InputRecords, MoveAbsReadsTheDesktopAnewEveryTime) {
  RecordingPlayer p;
  auto dev = MakeRecordDevice(p);
  dev->MoveAbs(1919, 0);
  // The same x now lies in a wider desktop that starts further left, so its scaled value must
  // change from 65500 (0xffdc) to 65517 (0xffed). A device that cached the first rectangle would
  // repeat the old value.
  p.desktop = Rect{-1920, 0, 3840, 1080};
  dev->MoveAbs(1919, 0);
  ASSERT_EQ(p.sent.size(), 2u);
  EXPECT_EQ(p.sent[0], Mouse("dcff0000", "00000000", "00000000", "01c00000"));
  EXPECT_EQ(p.sent[1], Mouse("edff0000", "00000000", "00000000", "01c00000"));
  // Two moves at four metrics each make eight reads.
  EXPECT_EQ(p.metricCalls.size(), 8u);
}

struct OpCase {
  const char* name;
  // The operation is stored as a callable so that each row can run against a fresh device and
  // player.
  std::function<void(Device&)> op;
  std::vector<std::string> records;
};

// Wheel amounts go into the data field as two's complement: -60 is 0xffffffc4, stored as c4ffffff.
// A zero amount still sends its record. In Hotkey the mask bits are 1 Ctrl, 2 Alt, 4 Shift and 8
// Win, and higher bits are ignored, so 0xF2 acts as 2. Modifiers are pressed in that bit order
// and, after the key is released, let go in the same order, not in reverse.
TEST(InputRecords, ButtonsWheelsAndKeysTable) {
  const std::vector<OpCase> cases = {
      {"LeftDown", [](Device& d) { d.LeftDown(); }, {Flags("02000000")}},
      {"LeftUp", [](Device& d) { d.LeftUp(); }, {Flags("04000000")}},
      {"RightDown", [](Device& d) { d.RightDown(); }, {Flags("08000000")}},
      {"RightUp", [](Device& d) { d.RightUp(); }, {Flags("10000000")}},
      {"ClickLeft", [](Device& d) { d.ClickLeft(); }, {Flags("02000000"), Flags("04000000")}},
      {"ClickRight", [](Device& d) { d.ClickRight(); }, {Flags("08000000"), Flags("10000000")}},
      {"MidClick", [](Device& d) { d.MidClick(); }, {Flags("20000000"), Flags("40000000")}},
      {"DoubleClickLeft", [](Device& d) { d.DoubleClickLeft(); },
       {Flags("02000000"), Flags("04000000"), Flags("02000000"), Flags("04000000")}},
      {"Wheel(-60)", [](Device& d) { d.Wheel(-60); }, {Mouse("00000000", "00000000", "c4ffffff", "00080000")}},
      {"Wheel(120)", [](Device& d) { d.Wheel(120); }, {Mouse("00000000", "00000000", "78000000", "00080000")}},
      {"Wheel(0)", [](Device& d) { d.Wheel(0); }, {Mouse("00000000", "00000000", "00000000", "00080000")}},
      {"Wheel(INT32_MIN)", [](Device& d) { d.Wheel(INT32_MIN); },
       {Mouse("00000000", "00000000", "00000080", "00080000")}},
      {"HWheel(18)", [](Device& d) { d.HWheel(18); }, {Mouse("00000000", "00000000", "12000000", "00100000")}},
      {"HWheel(-1)", [](Device& d) { d.HWheel(-1); }, {Mouse("00000000", "00000000", "ffffffff", "00100000")}},
      {"CtrlWheel(120)", [](Device& d) { d.CtrlWheel(120); },
       {VkDown("1100"), Mouse("00000000", "00000000", "78000000", "00080000"), VkUp("1100")}},
      {"CtrlWheel(0)", [](Device& d) { d.CtrlWheel(0); },
       {VkDown("1100"), Mouse("00000000", "00000000", "00000000", "00080000"), VkUp("1100")}},
      {"CtrlWheel(-40000)", [](Device& d) { d.CtrlWheel(-40000); },
       {VkDown("1100"), Mouse("00000000", "00000000", "c063ffff", "00080000"), VkUp("1100")}},
      {"Key(8)", [](Device& d) { d.Key(8); }, {VkDown("0800"), VkUp("0800")}},
      {"Key(0xFFFF)", [](Device& d) { d.Key(0xFFFF); }, {VkDown("ffff"), VkUp("ffff")}},
      {"Hotkey(6, 9) Alt+Shift+Tab", [](Device& d) { d.Hotkey(6, 9); },
       {VkDown("1200"), VkDown("1000"), VkDown("0900"), VkUp("0900"), VkUp("1200"), VkUp("1000")}},
      {"Hotkey(8, 68) Win+D", [](Device& d) { d.Hotkey(8, 68); },
       {VkDown("5b00"), VkDown("4400"), VkUp("4400"), VkUp("5b00")}},
      {"Hotkey(15, 9) all four", [](Device& d) { d.Hotkey(15, 9); },
       {VkDown("1100"), VkDown("1200"), VkDown("1000"), VkDown("5b00"), VkDown("0900"), VkUp("0900"), VkUp("1100"),
        VkUp("1200"), VkUp("1000"), VkUp("5b00")}},
      {"Hotkey(16, 9) unknown bit only", [](Device& d) { d.Hotkey(16, 9); }, {VkDown("0900"), VkUp("0900")}},
      {"Hotkey(0, 65) no modifier", [](Device& d) { d.Hotkey(0, 65); }, {VkDown("4100"), VkUp("4100")}},
      {"Hotkey(1, 67) Ctrl+C", [](Device& d) { d.Hotkey(1, 67); },
       {VkDown("1100"), VkDown("4300"), VkUp("4300"), VkUp("1100")}},
      {"Hotkey(0xF2, 9) high bits ignored", [](Device& d) { d.Hotkey(0xF2, 9); },
       {VkDown("1200"), VkDown("0900"), VkUp("0900"), VkUp("1200")}},
  };
  for (const OpCase& c : cases) {
    RecordingPlayer p;
    auto dev = MakeRecordDevice(p);
    c.op(*dev);
    EXPECT_EQ(p.sent, c.records) << c.name;
    // Only positioning needs the desktop size, so these operations must not query metrics.
    EXPECT_TRUE(p.metricCalls.empty()) << c.name;
  }
}

struct TextCase {
  const char* name;
  std::string text;
  std::vector<std::string> records;
};

// Press and release of one text unit.
std::vector<std::string> Unit(const char* u) { return {UnitDown(u), UnitUp(u)}; }
// Concatenates the per-character record lists in order, since the table compares one flat list per
// text.
std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// The four records of a surrogate pair: both presses, then both releases.
std::vector<std::string> Pair(const char* high, const char* low) {
  // For U+1F600 the offset 0xf600 splits into the high unit 0xd83d and the low unit 0xde00,
  // written 3dd8 and 00de. Two Unit calls would not do here, because they would release the high
  // half before the low half is pressed.
  return {UnitDown(high), UnitDown(low), UnitUp(high), UnitUp(low)};
}

// Malformed UTF-8 is replaced byte by byte: each rejected byte yields one U+FFFD (fdff) and
// decoding resumes at the next byte. In F0 9F 98 78 the sequence breaks at the last byte, so three
// replacements come out and 0x78 is still typed as x. In C3 C3 A9 only the first byte is lost, and
// the other two decode to U+00E9. Control characters stay text units and are not turned into
// virtual keys.
TEST(InputRecords, TypeTextTable) {
  const std::vector<TextCase> cases = {
      {"empty", "", {}},
      {"ASCII", "Hi!", Join({Unit("4800"), Unit("6900"), Unit("2100")})},
      {"a and U+1F600", "a\xF0\x9F\x98\x80", Join({Unit("6100"), Pair("3dd8", "00de")})},
      {"line feed and tab are text units", "\n\t", Join({Unit("0a00"), Unit("0900")})},
      {"NUL byte is a unit", std::string("\0", 1), Unit("0000")},
      {"two-byte e acute", "\xC3\xA9", Unit("e900")},
      {"three-byte CJK", "\xE4\xB8\xAD", Unit("2d4e")},
      {"last BMP before surrogates", "\xED\x9F\xBF", Unit("ffd7")},
      {"first BMP after surrogates", "\xEE\x80\x80", Unit("00e0")},
      {"U+FFFF", "\xEF\xBF\xBF", Unit("ffff")},
      {"U+10000", "\xF0\x90\x80\x80", Pair("00d8", "00dc")},
      {"U+10FFFF", "\xF4\x8F\xBF\xBF", Pair("ffdb", "ffdf")},
      {"lone 0xFF", "\xFF", Unit("fdff")},
      {"encoded surrogate ED A0 80: one U+FFFD per byte", "\xED\xA0\x80",
       Join({Unit("fdff"), Unit("fdff"), Unit("fdff")})},
      {"encoded low surrogate between letters", "a\xED\xBF\xBF" "b",
       Join({Unit("6100"), Unit("fdff"), Unit("fdff"), Unit("fdff"), Unit("6200")})},
      {"overlong slash C0 AF", "\xC0\xAF", Join({Unit("fdff"), Unit("fdff")})},
      {"overlong E0 80 80", "\xE0\x80\x80", Join({Unit("fdff"), Unit("fdff"), Unit("fdff")})},
      {"above U+10FFFF", "\xF4\x90\x80\x80", Join({Unit("fdff"), Unit("fdff"), Unit("fdff"), Unit("fdff")})},
      {"truncated three-byte at end", "\xE2\x82", Join({Unit("fdff"), Unit("fdff")})},
      {"truncated four-byte before a letter", "\xF0\x9F\x98x",
       Join({Unit("fdff"), Unit("fdff"), Unit("fdff"), Unit("7800")})},
      {"stray continuation then valid", "\x80\xC3\xA9", Join({Unit("fdff"), Unit("e900")})},
      {"lead followed by a lead", "\xC3\xC3\xA9", Join({Unit("fdff"), Unit("e900")})},
      {"F5 is never a lead", "\xF5\x80", Join({Unit("fdff"), Unit("fdff")})},
  };
  for (const TextCase& c : cases) {
    // A new player per row keeps the records of one text out of the next comparison.
    RecordingPlayer p;
    MakeRecordDevice(p)->TypeText(c.text);
    EXPECT_EQ(p.sent, c.records) << c.name;
  }
}

TEST(InputRecords, VirtualScreenAndCursorWidenWithSign) {
  RecordingPlayer p;
  p.desktop = Rect{-1920, -200, 3840, 1280};
  // Negative coordinates are normal when a monitor sits left of or above the primary one; losing
  // the sign while widening would turn -100 into a large positive number.
  p.cursorX = -100;
  p.cursorY = 50;
  auto dev = MakeRecordDevice(p);
  const Rect r = dev->VirtualScreen();
  EXPECT_EQ(r.left, -1920);
  EXPECT_EQ(r.top, -200);
  EXPECT_EQ(r.width, 3840);
  EXPECT_EQ(r.height, 1280);
  EXPECT_EQ(p.metricCalls, (std::vector<int>{76, 77, 78, 79}));
  const Point c = dev->CursorPos();
  EXPECT_EQ(c.x, -100);
  EXPECT_EQ(c.y, 50);
  // Asking for geometry must have no side effect on the input stream.
  EXPECT_TRUE(p.sent.empty());
}

TEST(InputRecords, DecodeReadsBackWhatWasBuilt) {
  // The arguments are flags, dx, dy and data. Negative dx and data check that decoding restores
  // the sign, while 65535, the top of the absolute range, must not come back as -1.
  const DecodedRecord m = DecodeRecord(MouseRecord(kMouseWheel, -7, 65535, -60));
  EXPECT_EQ(m.type, kInputMouse);
  EXPECT_EQ(m.dx, -7);
  EXPECT_EQ(m.dy, 65535);
  EXPECT_EQ(m.mouseData, -60);
  EXPECT_EQ(m.mouseFlags, kMouseWheel);
  // The surrogate 0xD83D has its top bit set, so it shows that the scan field is read as unsigned.
  const DecodedRecord k = DecodeRecord(UnicodeRecord(0xD83D, true));
  EXPECT_EQ(k.type, kInputKeyboard);
  EXPECT_EQ(k.vk, 0);
  EXPECT_EQ(k.scan, 0xD83D);
  EXPECT_EQ(k.keyFlags, kKeyUnicode | kKeyUp);
  const DecodedRecord v = DecodeRecord(KeyRecord(0x5B, false));
  // A virtual-key record leaves the scan field at zero, just as the Unicode record above leaves
  // the virtual key at zero.
  EXPECT_EQ(v.vk, 0x5B);
  EXPECT_EQ(v.scan, 0);
  EXPECT_EQ(v.keyFlags, 0u);
}

}  // namespace
}  // namespace verdalo::input
