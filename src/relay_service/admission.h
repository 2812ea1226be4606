// The per-address rules a connection passes before it is served: an address cooling after too
// many guesses, too many new connections a second, too many open connections. No Beast.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "relay_service/address_counts.h"
#include "relay_service/guess_budget.h"
#include "relay_service/peer_address.h"
#include "relay_service/rate_limiter.h"
#include "relay_service/relay_flags.h"
#include "relay_service/relay_routing.h"

namespace verdalo::relay_service {

/// The per-address state of the relay and the order its rules are applied in. Thread-safe.
class Admission {
 public:
  using Clock = std::chrono::steady_clock;

  /// The options' limits; trusted proxy blocks are read from options.trustedProxy.
  explicit Admission(const RelayOptions& options);

  /// Applies the rules to a new connection (or a new client on a proxy's connection) from
  /// client at now. On success slot counts the connection; on refusal retryAfter says when to
  /// come back.
  Refusal admit(const std::string& client, Clock::time_point now, AddressSlot& slot,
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
