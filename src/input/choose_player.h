// Choosing the player from VERDALO_INPUT; the parts that need no platform.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "input/input.h"

namespace verdalo::input {

/// The players VERDALO_INPUT can name.
enum class InputKind { kAuto, kWin32, kX11, kTrace, kWlroots, kGnome, kKde };

/// Parses a VERDALO_INPUT value: "auto" or empty, "win32", "x11", "trace", "wlroots", "gnome",
/// "kde"; nothing otherwise.
std::optional<InputKind> ParseInputKind(std::string_view value);

/// The compositor families that have a Wayland player.
enum class WaylandFamily { kNone, kWlroots, kGnome, kKde };

/// True when the colon-separated desktop list (XDG_CURRENT_DESKTOP) holds `name` exactly.
bool DesktopListNames(std::string_view list, std::string_view name);

/// The family whose player `auto` uses on a Wayland session: by the desktop the session names
/// (XDG_CURRENT_DESKTOP, a colon-separated list), else by the globals the compositor offers.
WaylandFamily PickWaylandFamily(std::string_view desktop, const std::function<bool(std::string_view)>& offers);

/// A player that submits nothing, reports a desktop without area and the pointer at (0, 0).
std::unique_ptr<Player> MakeNullPlayer();

/// The line saying that input is disabled, for the reason given.
std::string DisabledLine(const std::string& reason);

}  // namespace verdalo::input
