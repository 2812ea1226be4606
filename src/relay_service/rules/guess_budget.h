// How many room codes one address may ask for, as a host or as a phone: distinct codes within a
// window count against a budget, whether a room has them or not, so the answers tell nothing
// more once it is spent; past it the address cools down and every request it makes is refused.
// A phone or a PC asking for the same code again and again counts once. Pure: the caller gives
// the time.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace verdalo::relay_service {

/// Distinct room codes per address within a window, and the cooling of an address
/// that passed its budget. Thread-safe.
class GuessBudget {
 public:
  using Clock = std::chrono::steady_clock;

  /// The outcome of one code asked for.
  enum class Verdict {
    Counted,     ///< within the budget
    NowCooling,  ///< this code passed the budget: the address cools from now on
  };

  /// budget 0 turns the rule off.
  GuessBudget(std::size_t budget, Clock::duration window, Clock::duration cooling)
      : budget_(budget), window_(window), cooling_(cooling) {}

  /// Whether the address is cooling at now; remaining tells how much longer.
  bool cooling(const std::string& key, Clock::time_point now, Clock::duration& remaining);

  /// The address asked for code, in either role, whatever the room's state.
  Verdict asked(const std::string& key, std::string_view code, Clock::time_point now);

  /// Addresses remembered (for tests of the forgetting).
  std::size_t tracked() const;

 private:
  struct Entry {
    std::vector<std::pair<std::uint64_t, Clock::time_point>> codes;  ///< hash, last asked
    Clock::time_point coolUntil{};
    bool isCooling = false;
  };
  void forgetStale(Clock::time_point now);  ///< caller holds mu_

  const std::size_t budget_;
  const Clock::duration window_;
  const Clock::duration cooling_;
  mutable std::mutex mu_;
  std::unordered_map<std::string, Entry> entries_;
  std::size_t callsSinceSweep_ = 0;
};

}  // namespace verdalo::relay_service
