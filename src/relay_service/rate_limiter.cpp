// Per-address token buckets for new connections.
#include "relay_service/rate_limiter.h"

#include <algorithm>

namespace verdalo::relay_service {

namespace {

/// Sweep for full buckets after this many calls, so the table stays as small as the live set.
constexpr std::size_t kSweepEvery = 1024;

}  // namespace

bool RateLimiter::allow(std::string_view address, Clock::time_point now) {
  if (perSecond_ == 0) return true;
  if (++callsSinceSweep_ >= kSweepEvery) forgetFull(now);
  const double capacity = perSecond_;
  auto [it, fresh] = buckets_.try_emplace(std::string(address));
  Bucket& b = it->second;
  if (fresh) {
    b.tokens = capacity;
  } else {
    const double seconds = std::chrono::duration<double>(now - b.last).count();
    if (seconds > 0) b.tokens = std::min(capacity, b.tokens + seconds * perSecond_);
  }
  b.last = std::max(b.last, now);
  if (b.tokens < 1) return false;
  b.tokens -= 1;
  return true;
}

void RateLimiter::forgetFull(Clock::time_point now) {
  callsSinceSweep_ = 0;
  const double capacity = perSecond_;
  std::erase_if(buckets_, [&](const auto& entry) {
    const double seconds = std::chrono::duration<double>(now - entry.second.last).count();
    return entry.second.tokens + seconds * perSecond_ >= capacity;
  });
}

}  // namespace verdalo::relay_service
