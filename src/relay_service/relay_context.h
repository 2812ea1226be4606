// What every connection of the relay shares: its settings, the phone page, the rooms and the
// count of open connections. No Beast.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <utility>

#include "relay_service/rules/address_counts.h"
#include "relay_service/rules/admission.h"
#include "relay_service/rules/byte_budget.h"
#include "relay_service/rooms/live_sessions.h"
#include "relay_service/ops/metrics.h"
#include "relay_service/phone_files.h"
#include "relay_service/relay_flags.h"
#include "relay_service/rules/refusals.h"
#include "relay_service/rooms/room_registry.h"
#include "transport/connection.h"

namespace verdalo::relay_service {

/// State shared by every connection: settings, files, rooms, per-address rules, refusals, the
/// open-connection count, the metrics, the sessions a stop closes and the unfinished bytes.
struct RelayContext {
  RelayContext(RelayOptions o, PhoneFiles f, RoomRegistry::Log log)
      : options(std::move(o)), files(std::move(f)), rooms(options.maxPhones, options.hostLiveness, log),
        admission(options), refusals(std::move(log)), unfinished(options.maxUnfinishedBytes) {}
  const RelayOptions options;
  const PhoneFiles files;
  RoomRegistry rooms;
  Admission admission;
  Refusals refusals;
  transport::ConnectionCount openConnections;
  RelayMetrics metrics;
  LiveSessions sessions;
  ByteBudget unfinished;  ///< bytes held in unfinished messages, all sessions together
};

/// One counted open connection, with the address it is counted against; the counts drop when
/// the slot is destroyed.
struct ConnectionSlot {
  std::string peer;     ///< the socket's peer address
  std::string client;   ///< the client's address: the peer, or what a trusted proxy forwarded
  AddressSlot address;  ///< the connection counted against client's address
  std::chrono::steady_clock::duration retryAfter{};  ///< for a refused connection: when to retry
  transport::ConnectionTicket ticket;                 ///< the connection counted by the node
};

}  // namespace verdalo::relay_service
