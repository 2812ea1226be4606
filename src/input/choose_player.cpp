#include "input/choose_player.h"

#include <cstdlib>
#include <string>

#include "input/trace_player.h"

#ifdef _WIN32
#include "input/win32_player.h"
#else
#include "input/gnome_player.h"
#include "input/kde_player.h"
#include "input/wayland_session.h"
#include "input/wlroots_player.h"
#include "input/x11_player.h"
#endif

namespace verdalo::input {
namespace {

/// Submits nothing; used while input is disabled.
class NullPlayer final : public Player {
 public:
  void SendInput(const RawInput&) override {}
  std::int32_t GetSystemMetrics(int) override { return 0; }
  void GetCursorPos(std::int32_t& x, std::int32_t& y) override {
    x = 0;
    y = 0;
  }
};

PlayerChoice Disabled(const std::string& reason) {
  return PlayerChoice{MakeNullPlayer(), std::string(kDisabledPrefix) + reason, {}};
}

PlayerChoice Enabled(std::unique_ptr<Player> player, const std::string& note = {}) {
  return PlayerChoice{std::move(player), {}, note.empty() ? std::string() : std::string(kChosenPrefix) + note};
}

#ifndef _WIN32
/// What the wlroots player's note says about the pointer position.
constexpr std::string_view kWlrootsNote =
    "Wayland（wlroots 虚拟指针与虚拟键盘）；合成器不报告指针位置，本程序自行记录，从屏幕中央开始";

PlayerChoice X11Player(const std::string& note) {
  std::string why;
  auto player = OpenX11Player(nullptr, why);
  if (!player) return Disabled(why);
  return Enabled(std::move(player), note);
}

/// What the GNOME and KDE players' notes say.
constexpr std::string_view kGnomeNote =
    "Wayland（GNOME：mutter 远程桌面 D-Bus 接口）；合成器不报告指针位置，本程序自行记录，从屏幕中央开始";
constexpr std::string_view kKdeNote =
    "Wayland（KDE：KWin 的 org_kde_kwin_fake_input）；合成器不报告指针位置，本程序自行记录，从屏幕中央开始";

PlayerChoice Gnome() {
  std::string why;
  auto player = OpenGnomePlayer(why);
  if (!player) return Disabled(why);
  return Enabled(std::move(player), std::string(kGnomeNote));
}

PlayerChoice Kde(std::unique_ptr<wayland::Session> session) {
  std::string why;
  auto player = OpenKdePlayer(std::move(session), why);
  if (!player) return Disabled(why);
  return Enabled(std::move(player), std::string(kKdeNote));
}

PlayerChoice Wlroots(std::unique_ptr<wayland::Session> session) {
  std::string why;
  auto player = OpenWlrootsPlayer(std::move(session), why);
  if (!player) return Disabled(why);
  return Enabled(std::move(player), std::string(kWlrootsNote));
}

// auto on Linux: the Wayland session's own player when there is a Wayland display, else X11.
PlayerChoice SessionPlayer() {
  std::string why;
  auto session = wayland::Session::Connect(why);
  if (!session) {
    const char* x = std::getenv("DISPLAY");
    if (!x || !*x) return Disabled(why + "，也没有 X 显示（DISPLAY 未设置）");
    return X11Player(why + "，使用 X11（XTest）");
  }
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  const auto offers = [&session](std::string_view iface) { return session->Find(iface) != nullptr; };
  switch (PickWaylandFamily(desktop ? desktop : "", offers)) {
    case WaylandFamily::kWlroots: return Wlroots(std::move(session));
    case WaylandFamily::kGnome: return Gnome();
    case WaylandFamily::kKde: return Kde(std::move(session));
    case WaylandFamily::kNone: break;
  }
  const char* name = std::getenv("WAYLAND_DISPLAY");
  return Disabled("Wayland 合成器（WAYLAND_DISPLAY=" + std::string(name ? name : "") +
                  "）不提供本程序认识的任何输入接口（wlroots 虚拟指针与虚拟键盘、GNOME 远程桌面、KDE fake input）；VERDALO_INPUT=x11 只能控制 XWayland 中的 X 程序");
}
#endif

// The platform's own player: win32 on Windows; elsewhere the named one or the session's own.
PlayerChoice PlatformPlayer(InputKind asked) {
#ifdef _WIN32
  if (asked == InputKind::kX11 || asked == InputKind::kWlroots || asked == InputKind::kGnome ||
      asked == InputKind::kKde) {
    return Disabled("x11 和 Wayland 输入只能在 Linux 上使用（VERDALO_INPUT）");
  }
  return Enabled(MakeWin32Player());
#else
  switch (asked) {
    case InputKind::kWin32: return Disabled("win32 输入只能在 Windows 上使用（VERDALO_INPUT=win32）");
    case InputKind::kX11: return X11Player({});
    case InputKind::kWlroots: {
      std::string why;
      auto session = wayland::Session::Connect(why);
      if (!session) return Disabled(why);
      return Wlroots(std::move(session));
    }
    case InputKind::kGnome: return Gnome();
    case InputKind::kKde: {
      std::string why;
      auto session = wayland::Session::Connect(why);
      if (!session) return Disabled(why);
      return Kde(std::move(session));
    }
    default: return SessionPlayer();
  }
#endif
}

}  // namespace

std::optional<InputKind> ParseInputKind(std::string_view value) {
  if (value.empty() || value == "auto") return InputKind::kAuto;
  if (value == "win32") return InputKind::kWin32;
  if (value == "x11") return InputKind::kX11;
  if (value == "trace") return InputKind::kTrace;
  if (value == "wlroots") return InputKind::kWlroots;
  if (value == "gnome") return InputKind::kGnome;
  if (value == "kde") return InputKind::kKde;
  return std::nullopt;
}

bool DesktopListNames(std::string_view list, std::string_view name) {
  while (!list.empty()) {
    const auto colon = list.find(':');
    if (list.substr(0, colon) == name) return true;
    if (colon == std::string_view::npos) break;
    list.remove_prefix(colon + 1);
  }
  return false;
}

WaylandFamily PickWaylandFamily(std::string_view desktop, const std::function<bool(std::string_view)>& offers) {
  // Desktops that name themselves come first: GNOME (its RemoteDesktop D-Bus interface; mutter
  // offers no Wayland global for input) and KDE (KWin's fake input).
  if (DesktopListNames(desktop, "GNOME")) return WaylandFamily::kGnome;
  if (DesktopListNames(desktop, "KDE")) return WaylandFamily::kKde;
  // Then the globals: any compositor offering wlroots' virtual pointer and keyboard.
  if (offers("zwlr_virtual_pointer_manager_v1") && offers("zwp_virtual_keyboard_manager_v1")) {
    return WaylandFamily::kWlroots;
  }
  if (offers("org_kde_kwin_fake_input")) return WaylandFamily::kKde;
  return WaylandFamily::kNone;
}

std::unique_ptr<Player> MakeNullPlayer() { return std::make_unique<NullPlayer>(); }

PlayerChoice ChoosePlayer() {
  const char* value = std::getenv("VERDALO_INPUT");
  const auto kind = ParseInputKind(value ? value : "");
  if (!kind) {
    return Disabled("VERDALO_INPUT 的值 \"" + std::string(value) + "\" 无效（可用 auto、win32、x11、trace、wlroots、gnome、kde）");
  }
  if (*kind == InputKind::kTrace) {
    std::string why;
    auto player = OpenTracePlayerFromEnvironment(why);
    if (!player) return Disabled(why);
    return Enabled(std::move(player));
  }
  return PlatformPlayer(*kind);
}

}  // namespace verdalo::input
