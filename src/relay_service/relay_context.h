// What every connection of the relay shares: its settings, the phone page, the rooms, the count
// of open connections, the metrics and the open sessions. No Beast.
#pragma once

#include <atomic>
#include <cstddef>
#include <utility>

#include "relay_service/live_sessions.h"
#include "relay_service/metrics.h"
#include "relay_service/phone_files.h"
#include "relay_service/relay_flags.h"
#include "relay_service/room_registry.h"

namespace verdalo::relay_service {

/// State shared by every connection: settings, files, rooms, the open-connection count, the
/// metrics and the sessions a stop closes.
struct RelayContext {
  RelayContext(RelayOptions o, PhoneFiles f, RoomRegistry::Log log)
      : options(std::move(o)), files(std::move(f)), rooms(options.maxPhones, std::move(log)) {}
  const RelayOptions options;
  const PhoneFiles files;
  RoomRegistry rooms;
  std::atomic<std::size_t> openConnections{0};
  RelayMetrics metrics;
  LiveSessions sessions;
};

/// One counted open connection; the count drops when the slot is destroyed.
class ConnectionSlot {
 public:
  ConnectionSlot() = default;
  explicit ConnectionSlot(std::atomic<std::size_t>& count) : count_(&count) {}
  ConnectionSlot(ConnectionSlot&& o) noexcept : count_(o.count_) { o.count_ = nullptr; }
  ConnectionSlot& operator=(ConnectionSlot&&) = delete;
  ConnectionSlot(const ConnectionSlot&) = delete;
  ~ConnectionSlot() {
    if (count_) count_->fetch_sub(1);
  }

 private:
  std::atomic<std::size_t>* count_ = nullptr;
};

}  // namespace verdalo::relay_service
