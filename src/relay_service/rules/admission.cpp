// Per-address admission of connections.
#include "relay_service/rules/admission.h"

namespace verdalo::relay_service {

using namespace std::chrono_literals;

namespace {

/// How long a client refused for too many connections is told to wait.
constexpr auto kAddressCapRetry = 10s;
/// How long a client refused for too many new connections is told to wait.
constexpr auto kRateRetry = 1s;

}  // namespace

Admission::Admission(const RelayOptions& options)
    : guesses(options.guessBudget, options.guessWindow, options.guessCooling),
      trusted_(parseAddressBlocks(options.trustedProxy).value_or(std::vector<AddressBlock>{})),
      limiter_(options.maxNewPerSec), counts_(options.maxConnsPerAddress) {}

std::optional<RefusalReason> Admission::admit(const std::string& client, Clock::time_point now,
                                              AddressSlot& slot, Clock::duration& retryAfter) {
  const std::string key = addressKey(client);
  if (guesses.cooling(key, now, retryAfter)) return RefusalReason::GuessBudget;
  {
    std::lock_guard lock(limiterMu_);
    if (!limiter_.allow(key, now)) {
      retryAfter = kRateRetry;
      return RefusalReason::Rate;
    }
  }
  if (!counts_.acquire(key, slot)) {
    retryAfter = kAddressCapRetry;
    return RefusalReason::AddressCap;
  }
  return std::nullopt;
}

}  // namespace verdalo::relay_service
