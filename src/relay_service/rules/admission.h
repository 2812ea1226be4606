// The per-address rules a connection passes before it is served: an address cooling after too
// many guesses, too many new connections a second, too many open connections. No Beast.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "relay_service/rules/address_counts.h"
#include "relay_service/rules/guess_budget.h"
#include "relay_service/rules/peer_address.h"
#include "relay_service/rules/rate_limiter.h"
#include "relay_service/relay_flags.h"
#include "relay_service/rules/refusals.h"

namespace verdalo::relay_service {

/// The per-address state of the relay and the order its rules are applied in. Thread-safe.
class Admission {
 public:
  using Clock = std::chrono::steady_clock;

  /// The options' limits; trusted proxy blocks are read from options.trustedProxy.
  explicit Admission(const RelayOptions& options);

  /// Applies the rules to a new connection (or a new client on a proxy's connection) from
  /// client at now. On success (none) slot counts the connection; on refusal (Rate, AddressCap
  /// or GuessBudget while cooling) retryAfter says when to come back.
  std::optional<RefusalReason> admit(const std::string& client, Clock::time_point now, AddressSlot& slot,
                Clock::duration& retryAfter);

  /// Whether peer is a proxy whose X-Forwarded-For names the client.
  bool trustedProxy(const std::string& peer) const { return !trusted_.empty() && inBlocks(peer, trusted_); }
  /// The proxies trusted.
  const std::vector<AddressBlock>& trusted() const { return trusted_; }

  GuessBudget guesses;  ///< unknown room codes per address

 private:
  std::vector<AddressBlock> trusted_;
  std::mutex limiterMu_;
  RateLimiter limiter_;
  AddressCounts counts_;
};

}  // namespace verdalo::relay_service
