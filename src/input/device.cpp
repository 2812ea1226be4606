// The Device that turns each operation into Windows INPUT records, one submission per record.
#include <cstdint>
#include <memory>
#include <string_view>

#include "input/input.h"
#include "input/records.h"

namespace verdalo::input {
namespace {

// Modifier bits and their keys, in the order they are pressed and also released.
struct Modifier {
  int bit;
  std::uint16_t vk;
};
// Hotkey walks this table in both directions of a key press, so its order is the order of the
// submitted records.
constexpr Modifier kModifiers[] = {
    {kModCtrl, kVkControl}, {kModAlt, kVkMenu}, {kModShift, kVkShift}, {kModWin, kVkLWin}};

/// Builds the records of every operation and submits each through the player on its own.
class RecordDevice final : public Device {
 public:
  // Keeps a reference only: the player must outlive the device.
  explicit RecordDevice(Player& player) : player_(player) {}

  Rect VirtualScreen() override {
    // Asked of the player on each call and not cached, so MoveAbs scales with the metrics of the
    // moment.
    Rect r;
    r.left = player_.GetSystemMetrics(kSmXVirtualScreen);
    r.top = player_.GetSystemMetrics(kSmYVirtualScreen);
    r.width = player_.GetSystemMetrics(kSmCxVirtualScreen);
    r.height = player_.GetSystemMetrics(kSmCyVirtualScreen);
    return r;
  }

  Point CursorPos() override {
    // Zeros stand as the answer if the player leaves the values unset.
    std::int32_t x = 0;
    std::int32_t y = 0;
    player_.GetCursorPos(x, y);
    return Point{x, y};
  }

  std::vector<Rect> Monitors() override { return player_.Monitors(); }

  void MoveAbs(std::int64_t x, std::int64_t y) override {
    const auto n = NormalisedMove(VirtualScreen(), x, y);
    // Without a normalised position nothing is submitted and the pointer stays where it is.
    if (!n) return;
    Mouse(kMouseMoveAbsolute, static_cast<std::int32_t>(n->x), static_cast<std::int32_t>(n->y), 0);
  }

  void LeftDown() override { Mouse(kMouseLeftDown); }
  void LeftUp() override { Mouse(kMouseLeftUp); }
  void RightDown() override { Mouse(kMouseRightDown); }
  void RightUp() override { Mouse(kMouseRightUp); }

  void ClickLeft() override {
    Mouse(kMouseLeftDown);
    Mouse(kMouseLeftUp);
  }

  void ClickRight() override {
    Mouse(kMouseRightDown);
    Mouse(kMouseRightUp);
  }

  void MidClick() override {
    Mouse(kMouseMiddleDown);
    Mouse(kMouseMiddleUp);
  }

  void DoubleClickLeft() override {
    // Four separate records: down, up, down, up. No pause is added between the two clicks.
    ClickLeft();
    ClickLeft();
  }

  void Wheel(std::int32_t amount) override { Mouse(kMouseWheel, 0, 0, amount); }
  void HWheel(std::int32_t amount) override { Mouse(kMouseHWheel, 0, 0, amount); }

  void CtrlWheel(std::int32_t amount) override {
    // Control is held around the wheel record, so the receiver sees the turn with the modifier
    // down.
    player_.SendInput(KeyRecord(kVkControl, false));
    Wheel(amount);
    player_.SendInput(KeyRecord(kVkControl, true));
  }

  void Key(std::uint16_t vk) override {
    player_.SendInput(KeyRecord(vk, false));
    player_.SendInput(KeyRecord(vk, true));
  }

  // For kModCtrl | kModShift and a key K the player gets six submissions: Control down, Shift
  // down, K down, K up, Control up, Shift up. With no modifier bits this is the same as Key.
  void Hotkey(int mods, std::uint16_t vk) override {
    for (const Modifier& m : kModifiers)
      if (mods & m.bit) player_.SendInput(KeyRecord(m.vk, false));
    Key(vk);
    // Released in the press order, not reversed.
    for (const Modifier& m : kModifiers)
      if (mods & m.bit) player_.SendInput(KeyRecord(m.vk, true));
  }

  void TypeText(std::string_view utf8) override {
    const std::u16string units = Utf8ToUtf16(utf8);
    for (std::size_t i = 0; i < units.size();) {
      const char16_t u = units[i];
      // A character beyond U+FFFF takes two units, and both go down before either goes up. U+1F600
      // is D83D DE00 and is sent as D83D down, DE00 down, D83D up, DE00 up. A surrogate in the
      // last position has no partner and is sent alone below.
      if (u >= 0xD800 && u <= 0xDFFF && i + 1 < units.size()) {
        const char16_t next = units[i + 1];
        player_.SendInput(UnicodeRecord(u, false));
        player_.SendInput(UnicodeRecord(next, false));
        player_.SendInput(UnicodeRecord(u, true));
        player_.SendInput(UnicodeRecord(next, true));
        i += 2;
      } else {
        player_.SendInput(UnicodeRecord(u, false));
        player_.SendInput(UnicodeRecord(u, true));
        i += 1;
      }
    }
  }

 private:
  // The single route for mouse records; button events leave the movement and data at zero.
  void Mouse(std::uint32_t flags, std::int32_t dx = 0, std::int32_t dy = 0, std::int32_t data = 0) {
    player_.SendInput(MouseRecord(flags, dx, dy, data));
  }

  Player& player_;
};

}  // namespace

std::unique_ptr<Device> MakeRecordDevice(Player& player) { return std::make_unique<RecordDevice>(player); }

}  // namespace verdalo::input
