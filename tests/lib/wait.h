// How long a test waits for something it expects, and the wait itself.
#pragma once

#include <chrono>
#include <thread>

namespace verdalo::test_support {

/// The longest any awaited event may take on a busy machine (a sanitizer build on two shared
/// cores); only a fault takes this long, so a passing run never waits it out.
constexpr std::chrono::seconds kWait{30};

/// Polls `pred` every 5 ms until it holds; false when it still does not after `timeout`.
template <class Pred>
bool waitUntil(Pred pred, std::chrono::steady_clock::duration timeout = kWait) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return pred();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace verdalo::test_support
