// The small rules around connections: per-address counts against a cap, what fits the descriptor
// limit, a host's liveness, and the token bucket of rates.
#include <gtest/gtest.h>

#include <vector>

#include "relay_service/rules/address_counts.h"
#include "relay_service/rooms/room_registry.h"
#include "relay_service/rules/rate_limiter.h"
#include "transport/descriptor_budget.h"

namespace verdalo::relay_service {
namespace {

using namespace std::chrono_literals;

// The cap counts slots per address, and a slot holds its count for as long as it lives or until it
// is reassigned. Three slots fill the cap of 3, so a fourth request fails and leaves the slot it
// was given empty.
TEST(AddressCounts, OneAddressHoldsAtMostTheCapAndSlotsGiveBack) {
  AddressCounts counts(3);
  std::vector<AddressSlot> held(3);
  for (auto& s : held) EXPECT_TRUE(counts.acquire("127.0.0.2", s));
  AddressSlot extra;
  EXPECT_FALSE(counts.acquire("127.0.0.2", extra));
  EXPECT_FALSE(extra.held());
  EXPECT_TRUE(counts.acquire("127.0.0.3", extra)) << "another address is not touched";
  EXPECT_EQ(counts.held("127.0.0.2"), 3u);
  held.pop_back();
  EXPECT_EQ(counts.held("127.0.0.2"), 2u);
  AddressSlot again;
  EXPECT_TRUE(counts.acquire("127.0.0.2", again));
  again = AddressSlot();  // reassigning gives the count back too
  held.clear();
  extra = AddressSlot();
  EXPECT_EQ(counts.addresses(), 0u);

  // A cap of 0 means no limit.
  AddressCounts none(0);
  AddressSlot s;
  for (int i = 0; i < 100; ++i) EXPECT_TRUE(none.acquire("x", s));
}

// The slots served are the descriptors less both reserves: 1024 - 64 - 64 = 896, so asking for 896
// fits and 897 is cut to 896. With 100 descriptors nothing is left after the reserves, yet one
// connection is still served. A descriptor count of 0 sets no bound.
TEST(DescriptorBudget, MaxConnsIsCheckedAgainstTheLimit) {
  // [asked, descriptors, served, fits]; 64 refusal slots and 64 reserved descriptors.
  const std::tuple<std::size_t, std::uint64_t, std::size_t, bool> table[] = {
      {20000, 1024, 896, false}, {20000, 1048576, 20000, true}, {896, 1024, 896, true},
      {897, 1024, 896, false},   {20000, 0, 20000, true},        {10, 100, 1, false},
  };
  for (const auto& [asked, descriptors, served, fits] : table) {
    const auto fit = transport::fitConnections(asked, 64, descriptors);
    EXPECT_EQ(fit.maxConns, served) << asked << " " << descriptors;
    EXPECT_EQ(fit.fits, fits) << asked << " " << descriptors;
  }
}

// The window's end is exclusive: a host heard 44999 ms ago keeps the room, one heard 45000 ms ago
// loses it. Without a host the claim succeeds however recent the time is.
TEST(HostLiveness, HeardWithinTheWindowIsAlive) {
  const auto now = LivenessClock::time_point(1000h);
  // [heard ago, has host, claim]
  const std::tuple<std::chrono::milliseconds, bool, HostClaim> table[] = {
      {0ms, true, HostClaim::Refuse},      {44999ms, true, HostClaim::Refuse},
      {45000ms, true, HostClaim::Take},    {3600000ms, true, HostClaim::Take},
      {0ms, false, HostClaim::Take},
  };
  for (const auto& [ago, hasHost, claim] : table) {
    EXPECT_EQ(decideHostClaim(hasHost, now - ago, now, 45s), claim) << ago.count();
  }
  EXPECT_TRUE(probeFailed(now - 1ms, now)) << "nothing heard since the probe went out";
  // Hearing from the host at the very instant of the probe counts as an answer; only an earlier
  // time fails it.
  EXPECT_FALSE(probeFailed(now, now));
  EXPECT_FALSE(probeFailed(now + 5ms, now));
}

TEST(TokenBucket, ABurstThenTheRate) {
  TokenBucket b;
  const auto t0 = TokenBucket::Clock::time_point(1000h);
  int taken = 0;
  for (int i = 0; i < 50; ++i) taken += b.take(10, 10, t0);
  EXPECT_EQ(taken, 10) << "a full bucket gives its capacity at once";
  // Half a token has grown after 50 ms. The refusal must not discard it, or the take at 100 ms
  // would fail.
  EXPECT_FALSE(b.take(10, 10, t0 + 50ms));
  EXPECT_TRUE(b.take(10, 10, t0 + 100ms)) << "one token a tenth of a second";
  // The take at 100 ms emptied the bucket, so 400 ms later it holds 4 of 10 tokens; by 2 s it has
  // refilled.
  EXPECT_FALSE(b.fullAt(10, 10, t0 + 500ms));
  EXPECT_TRUE(b.fullAt(10, 10, t0 + 2s));
}

}  // namespace
}  // namespace verdalo::relay_service
