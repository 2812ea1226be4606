// Skips for what a machine lacks (a tool, a privilege), in GoogleTest. Outside CI the test skips
// with its reason; under CI=true, where the machine has everything the install script provides,
// the same reason fails the test, so nothing passes unseen.
#pragma once

#include <cstdlib>
#include <string_view>

#include <gtest/gtest.h>

namespace verdalo::test {

/** True when the run is CI's own (the environment says CI=true). */
inline bool InCI() {
  const char* v = std::getenv("CI");
  return v != nullptr && std::string_view(v) == "true";
}

}  // namespace verdalo::test

/** Like GTEST_SKIP() (returns from the test; stream the reason into it), but a failure under CI=true. */
#define VERDALO_SKIP_OUTSIDE_CI()                                                              \
  return GTEST_MESSAGE_(::verdalo::test::InCI() ? "cannot run under CI=true" : "",            \
                        ::verdalo::test::InCI() ? ::testing::TestPartResult::kFatalFailure    \
                                                : ::testing::TestPartResult::kSkip)
