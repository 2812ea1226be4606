// The KDE player: plays records on KWin through its fake-input Wayland interface (Linux only).
#pragma once

#include <memory>
#include <string>

#include "input/input.h"

namespace verdalo::input {

/// Connects to the Wayland display ($WAYLAND_DISPLAY), binds KWin's fake-input interface and
/// authenticates; nothing, with the reason in `why`, when the display or the interface is missing.
std::unique_ptr<Player> OpenKdePlayer(std::string& why);

}  // namespace verdalo::input
