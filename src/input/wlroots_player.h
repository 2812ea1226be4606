// The wlroots player: plays records through a wlroots compositor's virtual pointer and virtual
// keyboard (sway, Hyprland, river, Wayfire, labwc). Linux only.
#pragma once

#include <memory>
#include <string>

#include "input/input.h"
#include "input/wayland_session.h"

namespace verdalo::input {

/// The two globals the wlroots player needs.
inline constexpr std::string_view kWlrootsPointerGlobal = "zwlr_virtual_pointer_manager_v1";
inline constexpr std::string_view kWlrootsKeyboardGlobal = "zwp_virtual_keyboard_manager_v1";

/// True when the session offers both wlroots virtual-input managers and a seat.
bool OffersWlroots(const wayland::Session& session);

/// A player on the session's virtual pointer and keyboard; nothing, with the reason in `why`,
/// when the compositor lacks them or refuses them. The pointer position is the player's own.
std::unique_ptr<Player> OpenWlrootsPlayer(std::unique_ptr<wayland::Session> session, std::string& why);

}  // namespace verdalo::input
