// The secure random source on Windows: real bytes from BCryptGenRandom, and a failing source
// ends the process with a fatal line and status 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "pairing/credentials.h"
#include "pairing/random_windows.h"

namespace {

using verdalo::pairing::fillRandomOrExit;

// Both arrays start zeroed, so a source that wrote nothing would leave them equal and fail the
// first check. Two random 32-byte draws match with a chance of only 2^-256.
TEST(RandomWindows, SystemSourceGivesFreshBytes) {
  std::array<std::uint8_t, 32> a{};
  std::array<std::uint8_t, 32> b{};
  verdalo::pairing::secureRandom(a);
  verdalo::pairing::secureRandom(b);
  EXPECT_NE(a, b);
  EXPECT_TRUE(std::any_of(a.begin(), a.end(), [](std::uint8_t v) { return v != 0; }));
}

TEST(RandomWindows, SourceThatWorksFillsEveryByte) {
  std::array<std::uint8_t, 8> out{};
  fillRandomOrExit(out, [](std::uint8_t* p, unsigned long n) -> long {
    // Each byte depends on its index, so a skipped, shifted or repeated byte shows in the
    // comparison.
    for (unsigned long i = 0; i < n; ++i) p[i] = static_cast<std::uint8_t>(0xA0 + i);
    return 0;
  });
  EXPECT_EQ(out, (std::array<std::uint8_t, 8>{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7}));
}

TEST(RandomWindowsDeathTest, FailingSourceEndsWithStatusOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::array<std::uint8_t, 8> out{};
  // The pattern is matched against the child's stderr. The test framework's built-in regex syntax
  // has no {n} counts, so each timestamp digit is written out.
  EXPECT_EXIT(fillRandomOrExit(out, [](std::uint8_t*, unsigned long) -> long {
                return static_cast<long>(0xC0000001L);  // STATUS_UNSUCCESSFUL
              }),
              testing::ExitedWithCode(1),
              "^\\d\\d\\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d .*BCryptGenRandom 0xC0000001");
}

}  // namespace
