// Choosing the player from VERDALO_INPUT; the parts that need no platform.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "input/input.h"

namespace verdalo::input {

/// The players VERDALO_INPUT can name.
enum class InputKind { kAuto, kWin32, kX11, kTrace, kGnome, kKde };

/// Parses a VERDALO_INPUT value: "auto" or empty, "win32", "x11", "trace", "gnome", "kde"; nothing otherwise.
std::optional<InputKind> ParseInputKind(std::string_view value);

/// A player that submits nothing, reports a desktop without area and the pointer at (0, 0).
std::unique_ptr<Player> MakeNullPlayer();

/// The first words of the line saying that input is disabled; the reason follows.
inline constexpr std::string_view kDisabledPrefix = "输入已停用：";

}  // namespace verdalo::input
