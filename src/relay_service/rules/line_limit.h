// How many log lines of one kind the relay writes in an interval, so that a flood of events
// (refusals, rooms opened and closed) cannot flood the log. Pure: the caller gives the time.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace verdalo::relay_service {

/// At most `perInterval` lines of each kind in each interval; the first line written after a
/// stretch of left-out ones is told how many were left out.
class LineLimit {
 public:
  using Clock = std::chrono::steady_clock;
  /// kinds are numbered 0 to kinds - 1.
  LineLimit(std::size_t kinds, std::size_t perInterval, Clock::duration interval)
      : perInterval_(perInterval), interval_(interval), windows_(kinds) {}

  /// Whether a line of kind may be written at now; when it may, suppressed is set to the count
  /// of lines of that kind left out since the last one written.
  bool admit(std::size_t kind, Clock::time_point now, std::uint64_t& suppressed);

 private:
  struct Window {
    Clock::time_point start{};
    std::size_t written = 0;
    std::uint64_t suppressed = 0;
    bool started = false;
  };
  std::size_t perInterval_;
  Clock::duration interval_;
  std::vector<Window> windows_;
};

}  // namespace verdalo::relay_service
