// What every connection of the relay shares: its settings, the phone page, the rooms and the
// count of open connections. No Beast.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <utility>

#include "relay_service/address_counts.h"
#include "relay_service/admission.h"
#include "relay_service/live_sessions.h"
#include "relay_service/metrics.h"
#include "relay_service/phone_files.h"
#include "relay_service/relay_flags.h"
#include "relay_service/refusals.h"
#include "relay_service/room_registry.h"

namespace verdalo::relay_service {

/// State shared by every connection: settings, files, rooms, per-address rules, refusals, the
/// open-connection count, the metrics and the sessions a stop closes.
struct RelayContext {
  RelayContext(RelayOptions o, PhoneFiles f, RoomRegistry::Log log)
      : options(std::move(o)), files(std::move(f)), rooms(options.maxPhones, options.hostLiveness, log),
        admission(options), refusals(std::move(log)) {}
  const RelayOptions options;
  const PhoneFiles files;
  RoomRegistry rooms;
  Admission admission;
  Refusals refusals;
  std::atomic<std::size_t> openConnections{0};
  RelayMetrics metrics;
  LiveSessions sessions;
};

/// One counted open connection, with the address it is counted against; the counts drop when
/// the slot is destroyed.
class ConnectionSlot {
 public:
  ConnectionSlot() = default;
  explicit ConnectionSlot(std::atomic<std::size_t>& count) : count_(&count) {}
  ConnectionSlot(ConnectionSlot&& o) noexcept
      : peer(std::move(o.peer)), client(std::move(o.client)), address(std::move(o.address)),
        retryAfter(o.retryAfter), count_(o.count_) {
    o.count_ = nullptr;
  }
  ConnectionSlot& operator=(ConnectionSlot&&) = delete;
  ConnectionSlot(const ConnectionSlot&) = delete;
  ~ConnectionSlot() {
    if (count_) count_->fetch_sub(1);
  }

  std::string peer;     ///< the socket's peer address
  std::string client;   ///< the client's address: the peer, or what a trusted proxy forwarded
  AddressSlot address;  ///< the connection counted against client's address
  std::chrono::steady_clock::duration retryAfter{};  ///< for a refused connection: when to retry

 private:
  std::atomic<std::size_t>* count_ = nullptr;
};

}  // namespace verdalo::relay_service
