// The trace player: writes every record as a line of hex and reports a configured desktop.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "input/input.h"

namespace verdalo::input {

/// The virtual desktop a trace player reports when VERDALO_TRACE_SCREEN is unset.
inline constexpr Rect kDefaultTraceScreen{0, 0, 1920, 1080};

/// Parses "left,top,width,height" (signed 32-bit decimal integers); nothing when malformed.
std::optional<Rect> ParseTraceScreen(std::string_view text);

/// Parses "x,y" (signed 32-bit decimal integers); nothing when malformed.
std::optional<Point> ParseTraceCursor(std::string_view text);

/// A trace player writing to an open stream, which it closes at the end when it owns it. Its
/// pointer starts at `cursor` and follows the absolute moves it is given, as a real pointer does.
std::unique_ptr<Player> MakeTracePlayer(std::FILE* out, bool ownsStream, Rect screen, Point cursor);

/// The trace player configured by VERDALO_TRACE, VERDALO_TRACE_SCREEN and VERDALO_TRACE_CURSOR;
/// nothing, with the reason in `why`, when a setting is malformed or the file cannot be opened.
std::unique_ptr<Player> OpenTracePlayerFromEnvironment(std::string& why);

}  // namespace verdalo::input
