// How many new connections one address may open: a token bucket per address.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

namespace verdalo::relay_service {

/// A token bucket: `perSecond` tokens a second, holding at most `capacity`; starts full.
class TokenBucket {
 public:
  using Clock = std::chrono::steady_clock;
  /// Takes one token at now; false when the bucket is empty.
  bool take(double capacity, double perSecond, Clock::time_point now);
  /// Whether the bucket, left alone until now, has filled up again.
  bool fullAt(double capacity, double perSecond, Clock::time_point now) const;

 private:
  double tokens_ = -1;  ///< below 0: never used, full
  Clock::time_point last_{};
};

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
  void forgetFull(Clock::time_point now);

  unsigned perSecond_;
  std::unordered_map<std::string, TokenBucket> buckets_;
  std::size_t callsSinceSweep_ = 0;
};

}  // namespace verdalo::relay_service
