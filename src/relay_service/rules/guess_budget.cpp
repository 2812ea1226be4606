// Distinct unknown room codes per address, and cooling.
#include "relay_service/rules/guess_budget.h"

#include <algorithm>
#include <functional>

namespace verdalo::relay_service {

namespace {

/// Sweep stale addresses after this many calls, so the table stays as small as the live set.
constexpr std::size_t kSweepEvery = 1024;

}  // namespace

bool GuessBudget::cooling(const std::string& key, Clock::time_point now, Clock::duration& remaining) {
  if (budget_ == 0) return false;
  std::lock_guard lock(mu_);
  auto it = entries_.find(key);
  if (it == entries_.end() || !it->second.isCooling) return false;
  if (now >= it->second.coolUntil) {
    // Cooled down: the codes that led here are older than the cooling and are forgotten too.
    it->second.isCooling = false;
    it->second.codes.clear();
    return false;
  }
  remaining = it->second.coolUntil - now;
  return true;
}

GuessBudget::Verdict GuessBudget::asked(const std::string& key, std::string_view code,
                                              Clock::time_point now) {
  if (budget_ == 0) return Verdict::Counted;
  const std::uint64_t hash = std::hash<std::string_view>{}(code);
  std::lock_guard lock(mu_);
  if (++callsSinceSweep_ >= kSweepEvery) forgetStale(now);
  Entry& e = entries_[key];
  if (e.isCooling) return Verdict::Counted;  // already refused at the door; nothing more to count
  std::erase_if(e.codes, [&](const auto& c) { return now - c.second >= window_; });
  auto same = std::find_if(e.codes.begin(), e.codes.end(), [&](const auto& c) { return c.first == hash; });
  if (same != e.codes.end()) {
    same->second = now;
    return Verdict::Counted;
  }
  e.codes.emplace_back(hash, now);
  if (e.codes.size() <= budget_) return Verdict::Counted;
  e.isCooling = true;
  e.coolUntil = now + cooling_;
  return Verdict::NowCooling;
}

void GuessBudget::forgetStale(Clock::time_point now) {
  callsSinceSweep_ = 0;
  std::erase_if(entries_, [&](const auto& entry) {
    const Entry& e = entry.second;
    if (e.isCooling) return now >= e.coolUntil;
    return std::all_of(e.codes.begin(), e.codes.end(),
                       [&](const auto& c) { return now - c.second >= window_; });
  });
}

std::size_t GuessBudget::tracked() const {
  std::lock_guard lock(mu_);
  return entries_.size();
}

}  // namespace verdalo::relay_service
