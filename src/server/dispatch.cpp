// Dispatch: turns one decoded control message into input operations.
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "input/input.h"
#include "protocol/compact_move.h"
#include "protocol/control_message.h"
#include "server/server.h"

namespace verdalo::server {

using protocol::decodeClientMsg;
using protocol::decodeCompactMove;
using protocol::cursorToPixel;
using protocol::clampWheel;
using protocol::wheelToInt32;
namespace {

// Scale of one wheel unit of the phone into Windows wheel units (120 to a notch).
constexpr double kWheelScale = 6.0;
// Windows wheel units of one zoom step (one notch with Ctrl held).
constexpr double kZoomScale = 120.0;

// Virtual-key codes used by the window-switching shortcuts.
constexpr std::uint16_t kVkTab = 9;
constexpr std::uint16_t kVkD = 68;

// Pointer motion: the pointer (after a pause) and the monitors are read first, the virtual
// cursor moves in one step under the lock, and the point is injected after it has been released.
void moveBy(Server& s, input::Device& in, double dx, double dy) {
  const auto now = std::chrono::steady_clock::now();
  // After a pause the user may have moved the PC's own mouse: continue from where it is.
  std::optional<input::Point> pointer;
  if (s.pointerIdleAt(now)) pointer = in.CursorPos();
  // The monitors the player names, else the bounding rectangle (on the stack: no allocation
  // per move where the player names none).
  const std::vector<input::Rect> monitors = in.Monitors();
  const input::Rect screen = monitors.empty() ? in.VirtualScreen() : input::Rect{};
  const std::span<const input::Rect> area =
      monitors.empty() ? std::span<const input::Rect>(&screen, 1) : std::span<const input::Rect>(monitors);
  const VirtualCursor c = s.moveVirtualCursor(dx, dy, area, pointer, now);
  in.MoveAbs(cursorToPixel(c.x), cursorToPixel(c.y));
}

}  // namespace

void Server::dispatch(std::string_view data) {
  if (device == nullptr) return;
  input::Device& in = *device;
  // Nearly every message is a "move" in the phone page's compact form; it skips the general reader.
  if (double dx, dy; decodeCompactMove(data, dx, dy)) return moveBy(*this, in, dx, dy);
  const auto msg = decodeClientMsg(data);
  if (!msg) return;
  const std::string& t = msg->T;

  if (t == "move") {
    moveBy(*this, in, msg->Dx, msg->Dy);
  } else if (t == "down") {
    in.LeftDown();
  } else if (t == "up") {
    in.LeftUp();
  } else if (t == "rdown") {
    in.RightDown();
  } else if (t == "rup") {
    in.RightUp();
  } else if (t == "click") {
    in.ClickLeft();
  } else if (t == "rclick") {
    in.ClickRight();
  } else if (t == "dbl") {
    in.DoubleClickLeft();
  } else if (t == "wheel") {
    // The zero test is on the bounded value before scaling, so tiny amounts still send 0.
    const double dy = clampWheel(msg->Dy);
    if (dy != 0) in.Wheel(wheelToInt32(-kWheelScale * dy));
    const double dx = clampWheel(msg->Dx);
    if (dx != 0) in.HWheel(wheelToInt32(kWheelScale * dx));
  } else if (t == "key") {
    if (!msg->Text.empty()) in.TypeText(msg->Text);
  } else if (t == "vk") {
    if (msg->Code != 0) in.Key(msg->Code);
  } else if (t == "mclick") {
    in.MidClick();
  } else if (t == "zoom") {
    const double z = kZoomScale * clampWheel(msg->Dx);
    if (z != 0) in.CtrlWheel(wheelToInt32(z));
  } else if (t == "combo") {
    applyCombo(msg->Name);
  } else if (t == "phone_joined") {
    // The pointer is read without the lock; only the assignment takes it.
    const input::Point p = in.CursorPos();
    setVirtualCursor(static_cast<double>(p.x), static_cast<double>(p.y));
  }
}

void Server::applyCombo(std::string_view name) {
  if (device == nullptr) return;
  if (name == "nextapp") {
    device->Hotkey(input::kModAlt, kVkTab);
  } else if (name == "prevapp") {
    device->Hotkey(input::kModAlt | input::kModShift, kVkTab);
  } else if (name == "taskview") {
    device->Hotkey(input::kModWin, kVkTab);
  } else if (name == "showdesktop") {
    device->Hotkey(input::kModWin, kVkD);
  }
}

}  // namespace verdalo::server
