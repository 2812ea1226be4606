// The guess budget: distinct unknown codes per address within a window, the cooling that
// follows, and a phone that asks for one code all evening.
#include "relay_service/rules/guess_budget.h"

#include <gtest/gtest.h>

#include <string>

namespace verdalo::relay_service {
namespace {

using namespace std::chrono_literals;
using Clock = GuessBudget::Clock;
const Clock::time_point kStart = Clock::time_point(1000h);

// With a budget of 3, repeats of AAAA and BBBB cost nothing, and DDDD is the fourth distinct code,
// which starts the cooling at second 5.
TEST(GuessBudget, DistinctCodesPastTheBudgetStartTheCooling) {
  GuessBudget b(3, 10min, 1h);
  Clock::duration left{};
  // [code, seconds after start, verdict]
  const std::tuple<const char*, int, GuessBudget::Verdict> table[] = {
      {"AAAA", 0, GuessBudget::Verdict::Counted},     {"AAAA", 1, GuessBudget::Verdict::Counted},
      {"BBBB", 2, GuessBudget::Verdict::Counted},     {"CCCC", 3, GuessBudget::Verdict::Counted},
      {"BBBB", 4, GuessBudget::Verdict::Counted},     {"DDDD", 5, GuessBudget::Verdict::NowCooling},
  };
  for (const auto& [code, at, verdict] : table) {
    // Asked before the code is counted, so even DDDD finds the address not yet cooling; the
    // verdict that follows is what starts it.
    EXPECT_FALSE(b.cooling("198.51.100.1", kStart + std::chrono::seconds(at), left)) << code;
    EXPECT_EQ(b.asked("198.51.100.1", code, kStart + std::chrono::seconds(at)), verdict) << code;
  }
  EXPECT_TRUE(b.cooling("198.51.100.1", kStart + 6s, left));
  // The hour runs from second 5, when the cooling began, so one second of it has passed here.
  EXPECT_EQ(left, 1h - 1s);
  EXPECT_FALSE(b.cooling("198.51.100.2", kStart + 6s, left)) << "another address is not touched";
  EXPECT_TRUE(b.cooling("198.51.100.1", kStart + 5s + 1h - 1ms, left));
  // The end is exclusive: still cooling 1 ms before the hour is up, free exactly at it.
  EXPECT_FALSE(b.cooling("198.51.100.1", kStart + 5s + 1h, left)) << "the cooling ends";
  EXPECT_EQ(b.asked("198.51.100.1", "EEEE", kStart + 2h), GuessBudget::Verdict::Counted)
      << "and the budget is whole again";
}

// A code leaves the count once it is a full window old. At 10 min ONE drops out, leaving TWO and
// THREE within the budget of 2. At 10 min 30 s TWO is only 9 min 30 s old, so FOUR is the third
// code and starts the cooling.
TEST(GuessBudget, CodesOlderThanTheWindowNoLongerCount) {
  GuessBudget b(2, 10min, 1h);
  Clock::duration left{};
  EXPECT_EQ(b.asked("a", "ONE", kStart), GuessBudget::Verdict::Counted);
  EXPECT_EQ(b.asked("a", "TWO", kStart + 1min), GuessBudget::Verdict::Counted);
  EXPECT_EQ(b.asked("a", "THREE", kStart + 10min), GuessBudget::Verdict::Counted);
  EXPECT_EQ(b.asked("a", "FOUR", kStart + 10min + 30s), GuessBudget::Verdict::NowCooling);
  EXPECT_TRUE(b.cooling("a", kStart + 11min, left));
}

// That is 10800 requests against a budget of 10, but for a single distinct code, so neither the
// repeats nor the passing of many windows may add up.
TEST(GuessBudget, APhoneWaitingAllEveningForItsPcIsNeverCooled) {
  GuessBudget b(10, 10min, 1h);
  Clock::duration left{};
  // The phone page asks every 2 s for six hours.
  for (auto t = 0s; t < 6h; t += 2s) {
    ASSERT_FALSE(b.cooling("203.0.113.5", kStart + t, left));
    ASSERT_EQ(b.asked("203.0.113.5", "PCROOM2345", kStart + t), GuessBudget::Verdict::Counted);
  }
}

// A budget of 0 counts nothing against an address: 100 distinct codes never lead to cooling.
TEST(GuessBudget, ZeroTurnsItOffAndStaleAddressesAreForgotten) {
  GuessBudget off(0, 10min, 1h);
  Clock::duration left{};
  for (int i = 0; i < 100; ++i) EXPECT_EQ(off.asked("a", std::to_string(i), kStart), GuessBudget::Verdict::Counted);
  EXPECT_FALSE(off.cooling("a", kStart, left));

  GuessBudget b(10, 10min, 1h);
  for (int i = 0; i < 2000; ++i) b.asked("10.0.0." + std::to_string(i), "X", kStart);
  for (int i = 0; i < 1100; ++i) b.asked("late" + std::to_string(i), "X", kStart + 11min);
  // The first 2000 addresses are 11 min old by now, past the 10 min window. The bound equals the
  // number of late addresses, so it holds only if stale entries are dropped while new ones arrive.
  EXPECT_LE(b.tracked(), 1100u);
}

}  // namespace
}  // namespace verdalo::relay_service
