// The per-address limit on new connections, on a clock the test moves by hand.
#include "relay_service/rules/rate_limiter.h"

#include <gtest/gtest.h>

#include <string>

namespace verdalo::relay_service {
namespace {

using namespace std::chrono_literals;
const RateLimiter::Clock::time_point t0{};

TEST(RateLimiter, BurstThenRefill) {
  RateLimiter limiter(3);
  EXPECT_TRUE(limiter.allow("10.0.0.1", t0));
  EXPECT_TRUE(limiter.allow("10.0.0.1", t0));
  EXPECT_TRUE(limiter.allow("10.0.0.1", t0));
  EXPECT_FALSE(limiter.allow("10.0.0.1", t0));
  EXPECT_TRUE(limiter.allow("10.0.0.2", t0)) << "another address has its own bucket";
  EXPECT_FALSE(limiter.allow("10.0.0.1", t0 + 300ms)) << "0.9 of a token is not enough";
  EXPECT_TRUE(limiter.allow("10.0.0.1", t0 + 340ms));
  EXPECT_FALSE(limiter.allow("10.0.0.1", t0 + 340ms));
  // A long pause refills to the burst size and no further.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(limiter.allow("10.0.0.1", t0 + 60s));
  EXPECT_FALSE(limiter.allow("10.0.0.1", t0 + 60s));
}

TEST(RateLimiter, SteadyRateIsAllowed) {
  RateLimiter limiter(20);
  int refused = 0;
  for (int i = 0; i < 2000; ++i) refused += !limiter.allow("::1", t0 + i * 50ms);
  EXPECT_EQ(refused, 0);
  for (int i = 0; i < 40; ++i) refused += !limiter.allow("::1", t0 + 100s);
  EXPECT_EQ(refused, 20);
}

TEST(RateLimiter, ZeroMeansNoLimit) {
  RateLimiter limiter(0);
  for (int i = 0; i < 10000; ++i) ASSERT_TRUE(limiter.allow("127.0.0.1", t0));
  EXPECT_EQ(limiter.tracked(), 0u);
}

TEST(RateLimiter, FullBucketsAreForgotten) {
  RateLimiter limiter(5);
  for (int i = 0; i < 1000; ++i) limiter.allow("192.0.2." + std::to_string(i), t0);
  EXPECT_EQ(limiter.tracked(), 1000u);
  // A second later every bucket is full again; the next sweep drops them all but the caller.
  for (int i = 0; i < 100; ++i) limiter.allow("198.51.100.1", t0 + 2s);
  EXPECT_LE(limiter.tracked(), 1u);
  // A forgotten address starts with a full bucket again.
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(limiter.allow("192.0.2.7", t0 + 2s));
  EXPECT_FALSE(limiter.allow("192.0.2.7", t0 + 2s));
}

}  // namespace
}  // namespace verdalo::relay_service
