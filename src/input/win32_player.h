// The win32 player: user32's SendInput, GetSystemMetrics and GetCursorPos (Windows only).
#pragma once

#include <memory>

#include "input/input.h"

namespace verdalo::input {

/// A player that binds user32.dll by name on its first use; if the library or one of the three
/// functions cannot be bound, every operation does nothing (metrics 0, pointer at (0, 0)).
std::unique_ptr<Player> MakeWin32Player();

}  // namespace verdalo::input
