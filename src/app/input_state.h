// How the status document names the input player and why input is off.
#pragma once

#include <string>

namespace verdalo::app {

/// The player's name as VERDALO_INPUT asked for it ("trace", "x11", ...); "win32" on Windows
/// and "auto" elsewhere when the variable is unset, empty or "auto".
std::string playerName(const char* asked);

/// The reason alone from the console's "input is off" line (its fixed lead-in removed).
std::string inputOffReason(const std::string& disabledLine);

}  // namespace verdalo::app
