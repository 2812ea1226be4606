#include "server/cursor_bounds.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace verdalo::server {
namespace {

// The largest double below `edge`: the last fraction still inside the pixel before it.
double below(double edge) { return std::nextafter(edge, -std::numeric_limits<double>::infinity()); }

// Clamps v into [low, high]; NaN stays NaN.
double clampAxis(double v, double low, double high) {
  if (v < low) return low;
  if (v > high) return high;
  return v;
}

CursorPoint clampInto(CursorPoint p, const input::Rect& r) {
  const double left = static_cast<double>(r.left);
  const double top = static_cast<double>(r.top);
  return {clampAxis(p.x, left, below(left + static_cast<double>(r.width))),
          clampAxis(p.y, top, below(top + static_cast<double>(r.height)))};
}

}  // namespace

CursorPoint clampToMonitors(CursorPoint p, std::span<const input::Rect> monitors) {
  bool found = false;
  double best = 0;
  CursorPoint out = p;
  for (const input::Rect& m : monitors) {
    if (m.width < 1 || m.height < 1) continue;
    const CursorPoint c = clampInto(p, m);
    const double dx = c.x - p.x;
    const double dy = c.y - p.y;
    const double d = dx * dx + dy * dy;
    if (c.x == p.x && c.y == p.y) return p;  // this monitor holds the point
    if (!found || d < best) {
      found = true;
      best = d;
      out = c;
    }
  }
  return out;
}

bool pointerMovedElsewhere(input::Point pointer, input::Point put) {
  return std::llabs(pointer.x - put.x) > kPointerSlackPx || std::llabs(pointer.y - put.y) > kPointerSlackPx;
}

}  // namespace verdalo::server
