// The KDE player: plays records on KWin through its fake-input Wayland interface (Linux only).
#pragma once

#include <memory>
#include <string>

#include "input/input.h"

namespace verdalo::input {

namespace wayland {
class Session;
}

/// Binds KWin's fake-input interface on a connected session and authenticates; nothing, with the
/// reason in `why`, when the interface is not offered or the compositor reports no output.
/// `route` gets the part of the note that says how characters the layout lacks are typed.
std::unique_ptr<Player> OpenKdePlayer(std::unique_ptr<wayland::Session> session, std::string& why,
                                      std::string& route);

}  // namespace verdalo::input
