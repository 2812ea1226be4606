// Where the virtual cursor may go, and when a move takes up the real pointer first; pure logic.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>

#include "input/input.h"

namespace verdalo::server {

/// A point of the virtual cursor, in fractional virtual-desktop pixels.
struct CursorPoint {
  double x = 0;
  double y = 0;
};

/// A pause since the previous pointer move of at least this long lets the next move take up
/// the real pointer (the user may have moved the PC's own mouse meanwhile).
inline constexpr std::chrono::milliseconds kPointerIdle{300};

/// How far, in whole pixels on either axis, the pointer may sit from where the last move put it
/// and still count as untouched (a platform may round a normalised move back one pixel off).
inline constexpr std::int64_t kPointerSlackPx = 1;

/// The point kept inside the monitors: unchanged when a monitor holds it, else moved to the
/// nearest point of the nearest monitor (the first of equally near ones). A monitor holds the
/// half-open area [left, left + width) × [top, top + height), so a fraction inside the last
/// pixel is kept. With no monitor of any area the point is returned unchanged.
CursorPoint clampToMonitors(CursorPoint p, std::span<const input::Rect> monitors);

/// Whether the pointer read at `pointer` was moved by something else since the last move put
/// it at `put`: farther than kPointerSlackPx from it on either axis.
bool pointerMovedElsewhere(input::Point pointer, input::Point put);

}  // namespace verdalo::server
