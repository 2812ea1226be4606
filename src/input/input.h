// Input operations: pointer, buttons, wheel, keys and text as Windows INPUT records.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace verdalo::input {

/// One Windows INPUT record in its 64-bit layout: 40 little-endian bytes.
using RawInput = std::array<std::uint8_t, 40>;

/// A pointer position in virtual-desktop pixels.
struct Point {
  std::int64_t x = 0;
  std::int64_t y = 0;
};

/// The virtual-desktop rectangle in pixels; left and top may be negative.
struct Rect {
  std::int64_t left = 0;
  std::int64_t top = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
};

/// The three platform operations: submit one record, read one metric, read the pointer.
/// Implementations must be safe to call from several threads at once.
class Player {
 public:
  virtual ~Player() = default;
  /// Submits one record (SendInput with a count of 1 and size 40).
  virtual void SendInput(const RawInput& record) = 0;
  /// GetSystemMetrics for one index (76..79); a failure answers 0.
  virtual std::int32_t GetSystemMetrics(int index) = 0;
  /// GetCursorPos; a failure answers (0, 0). Never waits: it answers from what the player
  /// already knows, so callers may hold their own lock around it.
  virtual void GetCursorPos(std::int32_t& x, std::int32_t& y) = 0;
  /// The monitors in virtual-desktop pixels, where the platform tells them; empty otherwise.
  virtual std::vector<Rect> Monitors() { return {}; }
};

/// Modifier bits of Hotkey.
inline constexpr int kModCtrl = 1;
inline constexpr int kModAlt = 2;
inline constexpr int kModShift = 4;
inline constexpr int kModWin = 8;

/// The operations the server calls; virtual so tests can record them. No operation reports a
/// failure, and all may be called from several threads at once.
class Device {
 public:
  virtual ~Device() = default;
  /// The virtual-desktop rectangle, read anew (four metrics) on every call.
  virtual Rect VirtualScreen() = 0;
  /// The pointer position in virtual-desktop pixels; (0, 0) when it cannot be read. Never waits.
  virtual Point CursorPos() = 0;
  /// The monitors in virtual-desktop pixels, where the platform tells them; empty otherwise.
  virtual std::vector<Rect> Monitors() { return {}; }
  /// Moves the pointer to a pixel, clamped to the desktop; nothing when the desktop has no area.
  virtual void MoveAbs(std::int64_t x, std::int64_t y) = 0;
  /// Presses the left button.
  virtual void LeftDown() = 0;
  /// Releases the left button.
  virtual void LeftUp() = 0;
  /// Presses the right button.
  virtual void RightDown() = 0;
  /// Releases the right button.
  virtual void RightUp() = 0;
  /// Presses and releases the left button.
  virtual void ClickLeft() = 0;
  /// Presses and releases the right button.
  virtual void ClickRight() = 0;
  /// Presses and releases the middle button.
  virtual void MidClick() = 0;
  /// Two left clicks back to back.
  virtual void DoubleClickLeft() = 0;
  /// Turns the vertical wheel; 120 units a notch, positive is forward (away from the user).
  virtual void Wheel(std::int32_t amount) = 0;
  /// Turns the horizontal wheel; 120 units a notch, positive is to the right.
  virtual void HWheel(std::int32_t amount) = 0;
  /// Ctrl held around one vertical wheel record (zoom); an amount of 0 is still submitted.
  virtual void CtrlWheel(std::int32_t amount) = 0;
  /// Presses and releases one key by its Windows virtual-key code.
  virtual void Key(std::uint16_t vk) = 0;
  /// Presses the modifiers of `mods` (kMod*), clicks the key, releases the modifiers in press order.
  virtual void Hotkey(int mods, std::uint16_t vk) = 0;
  /// Types UTF-8 text as UTF-16 text units; each invalid byte is typed as U+FFFD.
  virtual void TypeText(std::string_view utf8) = 0;
};

/// The Device that builds the exact Windows records and submits each through a Player.
std::unique_ptr<Device> MakeRecordDevice(Player& player);

/// Result of choosing a player from VERDALO_INPUT.
struct PlayerChoice {
  std::unique_ptr<Player> player;  ///< never null; a player that does nothing when disabled
  std::string disabledReason;      ///< empty, or one line saying why input is disabled
  std::string note;                ///< empty, or one line saying which player auto chose and why
  std::string name;                ///< the player playing ("gnome", "x11", ...); empty when disabled
};

/// Picks the player named by VERDALO_INPUT (auto, win32, x11, trace, wlroots).
PlayerChoice ChoosePlayer();

}  // namespace verdalo::input
