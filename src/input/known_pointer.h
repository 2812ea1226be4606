// A pointer position that one thread stores and others read at any time without waiting.
#pragma once

#include <atomic>
#include <cstdint>

#include "input/input.h"

namespace verdalo::input {

/// The pointer position a player knows, both coordinates in one atomic word so a reader never
/// sees half of a move. Coordinates are 32-bit, as GetCursorPos gives them.
class KnownPointer {
 public:
  KnownPointer() = default;
  KnownPointer(std::int64_t x, std::int64_t y) { Store(x, y); }

  /// Remembers a new position.
  void Store(std::int64_t x, std::int64_t y) {
    word_.store((static_cast<std::uint64_t>(static_cast<std::uint32_t>(x)) << 32) | static_cast<std::uint32_t>(y));
  }

  /// The position last stored.
  Point Load() const {
    const std::uint64_t w = word_.load();
    return Point{static_cast<std::int32_t>(static_cast<std::uint32_t>(w >> 32)),
                 static_cast<std::int32_t>(static_cast<std::uint32_t>(w))};
  }

  /// The position last stored, as GetCursorPos answers it.
  void Read(std::int32_t& x, std::int32_t& y) const {
    const Point p = Load();
    x = static_cast<std::int32_t>(p.x);
    y = static_cast<std::int32_t>(p.y);
  }

 private:
  std::atomic<std::uint64_t> word_{0};
};

}  // namespace verdalo::input
