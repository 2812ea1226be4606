// The X11 player: plays records on an X server through the XTEST extension (Linux only).
#pragma once

#include <memory>
#include <string>

#include "input/input.h"

namespace verdalo::input {

/// Connects to the X display `displayName` (nullptr: $DISPLAY) and returns a player for it;
/// nothing, with the reason in `why`, when the display cannot be opened or lacks XTEST.
std::unique_ptr<Player> OpenX11Player(const char* displayName, std::string& why);

}  // namespace verdalo::input
