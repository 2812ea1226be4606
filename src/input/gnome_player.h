// The GNOME player: plays records on mutter through its RemoteDesktop D-Bus interface (Linux only).
#pragma once

#include <memory>
#include <string>

#include "input/input.h"

namespace verdalo::input {

/// Opens a remote-desktop session on mutter over the session bus ($DBUS_SESSION_BUS_ADDRESS),
/// pairs a screen-cast stream with every monitor for absolute moves, starts it and returns a
/// player for it; nothing, with the reason in `why`, when any step fails. `route` gets the part
/// of the note that says how characters the layout lacks are typed (VERDALO_CLIPBOARD).
std::unique_ptr<Player> OpenGnomePlayer(std::string& why, std::string& route);

}  // namespace verdalo::input
