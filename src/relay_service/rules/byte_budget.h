// A ceiling on bytes held across the node by many connections at once (the unfinished messages
// of every session): each takes before it holds more and gives back what it let go. Lock-free.
#pragma once

#include <atomic>
#include <cstddef>

namespace verdalo::relay_service {

/// Bytes held together by many holders, never above a ceiling. Thread-safe.
class ByteBudget {
 public:
  /// ceiling bytes in all; 0 takes nothing at all.
  explicit ByteBudget(std::size_t ceiling) : ceiling_(ceiling) {}

  /// Takes n more bytes; false (nothing taken) when that would pass the ceiling.
  bool take(std::size_t n) {
    std::size_t now = held_.load(std::memory_order_relaxed);
    do {
      if (n > ceiling_ || now > ceiling_ - n) return false;
    } while (!held_.compare_exchange_weak(now, now + n, std::memory_order_relaxed));
    return true;
  }

  /// Gives back n bytes taken before.
  void give(std::size_t n) { held_.fetch_sub(n, std::memory_order_relaxed); }

  /// Bytes held now.
  std::size_t held() const { return held_.load(std::memory_order_relaxed); }

 private:
  const std::size_t ceiling_;
  std::atomic<std::size_t> held_{0};
};

}  // namespace verdalo::relay_service
