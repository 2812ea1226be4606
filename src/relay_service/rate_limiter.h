// How many new connections one address may open: a token bucket per address.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

namespace verdalo::relay_service {

/// Allows each address `perSecond` new connections a second, with a burst of as many.
/// Not thread-safe: the acceptor alone calls it. Buckets that have filled up again are forgotten.
class RateLimiter {
 public:
  using Clock = std::chrono::steady_clock;

  /// perSecond 0 allows everything.
  explicit RateLimiter(unsigned perSecond) : perSecond_(perSecond) {}

  /// Takes one token from address's bucket at time now; false when it is empty.
  bool allow(std::string_view address, Clock::time_point now);

  /// Addresses currently remembered (for tests of the forgetting).
  std::size_t tracked() const { return buckets_.size(); }

 private:
  struct Bucket {
    double tokens = 0;
    Clock::time_point last;
  };

  void forgetFull(Clock::time_point now);

  unsigned perSecond_;
  std::unordered_map<std::string, Bucket> buckets_;
  std::size_t callsSinceSweep_ = 0;
};

}  // namespace verdalo::relay_service
