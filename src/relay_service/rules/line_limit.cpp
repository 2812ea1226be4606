// The log line allowance per kind and interval.
#include "relay_service/rules/line_limit.h"

namespace verdalo::relay_service {

bool LineLimit::admit(std::size_t kind, Clock::time_point now, std::uint64_t& suppressed) {
  Window& w = windows_.at(kind);
  if (!w.started || now - w.start >= interval_) {
    w.started = true;
    w.start = now;
    w.written = 0;
  }
  if (w.written >= perInterval_) {
    ++w.suppressed;
    return false;
  }
  ++w.written;
  suppressed = w.suppressed;
  w.suppressed = 0;
  return true;
}

}  // namespace verdalo::relay_service
