// Per-address token buckets for new connections.
#include "relay_service/rules/rate_limiter.h"

#include <algorithm>

namespace verdalo::relay_service {

namespace {

/// Sweep for full buckets after this many calls, so the table stays as small as the live set.
constexpr std::size_t kSweepEvery = 1024;

}  // namespace

bool TokenBucket::take(double capacity, double perSecond, Clock::time_point now) {
  if (tokens_ < 0) {
    tokens_ = capacity;
  } else {
    const double seconds = std::chrono::duration<double>(now - last_).count();
    if (seconds > 0) tokens_ = std::min(capacity, tokens_ + seconds * perSecond);
  }
  last_ = std::max(last_, now);
  if (tokens_ < 1) return false;
  tokens_ -= 1;
  return true;
}

bool TokenBucket::fullAt(double capacity, double perSecond, Clock::time_point now) const {
  if (tokens_ < 0) return true;
  const double seconds = std::chrono::duration<double>(now - last_).count();
  return tokens_ + seconds * perSecond >= capacity;
}

bool RateLimiter::allow(std::string_view address, Clock::time_point now) {
  if (perSecond_ == 0) return true;
  if (++callsSinceSweep_ >= kSweepEvery) forgetFull(now);
  return buckets_[std::string(address)].take(perSecond_, perSecond_, now);
}

void RateLimiter::forgetFull(Clock::time_point now) {
  callsSinceSweep_ = 0;
  std::erase_if(buckets_, [&](const auto& entry) { return entry.second.fullAt(perSecond_, perSecond_, now); });
}

}  // namespace verdalo::relay_service
