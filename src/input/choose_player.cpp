#include "input/choose_player.h"

#include <cstdlib>
#include <string>

#include "base/texts.h"
#include "input/trace_player.h"

#ifdef _WIN32
#include "input/win32_player.h"
#else
#include "input/desktop_modules.h"
#endif

namespace verdalo::input {

std::string DisabledLine(const std::string& reason) { return base::say(base::Text::kInputDisabled, {reason}); }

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

PlayerChoice Disabled(const std::string& reason) { return PlayerChoice{MakeNullPlayer(), DisabledLine(reason), {}, {}}; }

PlayerChoice Enabled(std::unique_ptr<Player> player, const std::string& name, const std::string& note = {}) {
  return PlayerChoice{std::move(player), {}, note.empty() ? std::string() : base::say(base::Text::kInputChosen, {note}),
                      name};
}

#ifndef _WIN32
// A module's answer as the program's choice: its player, or input disabled with its reason.
PlayerChoice FromModule(ModuleAnswer answer, const std::string& note = {}) {
  if (!answer.player) return Disabled(answer.why);
  return Enabled(std::move(answer.player), answer.name, answer.note.empty() ? note : answer.note);
}

PlayerChoice X11Player(const std::string& note) { return FromModule(AskModule(kX11Module, {InputKind::kX11, {}}), note); }

PlayerChoice Gnome() { return FromModule(AskModule(kGnomeModule, {InputKind::kGnome, {}})); }

// auto on Linux: the Wayland session's own player when there is a Wayland display (and the
// Wayland module loads), else X11.
PlayerChoice SessionPlayer() {
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  ModuleAnswer wayland = AskModule(kWaylandModule, {InputKind::kAuto, desktop ? desktop : ""});
  if (wayland.next == ModuleAnswer::Next::kTryGnome) return Gnome();
  if (wayland.next == ModuleAnswer::Next::kTryX11 || wayland.unloadable) {
    const char* x = std::getenv("DISPLAY");
    if (!x || !*x) return Disabled(base::say(base::Text::kInputNoXEither, {wayland.why}));
    return X11Player(base::say(base::Text::kInputUsingX11, {wayland.why}));
  }
  return FromModule(std::move(wayland));
}
#endif

// The platform's own player: win32 on Windows; elsewhere the named one or the session's own.
PlayerChoice PlatformPlayer(InputKind asked) {
#ifdef _WIN32
  if (asked == InputKind::kX11 || asked == InputKind::kWlroots || asked == InputKind::kGnome ||
      asked == InputKind::kKde) {
    return Disabled(base::say(base::Text::kInputLinuxOnly));
  }
  return Enabled(MakeWin32Player(), "win32");
#else
  switch (asked) {
    case InputKind::kWin32: return Disabled(base::say(base::Text::kInputWindowsOnly));
    case InputKind::kX11: return X11Player({});
    case InputKind::kWlroots:
    case InputKind::kKde: return FromModule(AskModule(kWaylandModule, {asked, {}}));
    case InputKind::kGnome: return Gnome();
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
    return Disabled(base::say(base::Text::kInputBadValue, {value}));
  }
  if (*kind == InputKind::kTrace) {
    std::string why;
    auto player = OpenTracePlayerFromEnvironment(why);
    if (!player) return Disabled(why);
    return Enabled(std::move(player), "trace");
  }
  return PlatformPlayer(*kind);
}

}  // namespace verdalo::input
