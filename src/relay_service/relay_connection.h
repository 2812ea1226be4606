// What every connection of the relay shares, and the two ways a connection starts (plain, TLS).
// Only the listener includes this; the sessions themselves live in relay_connection.cpp.
#pragma once

#include <atomic>
#include <cstddef>

#include <boost/asio/ip/tcp.hpp>

#include "relay_service/relay_flags.h"
#include "relay_service/relay_server.h"
#include "relay_service/room_registry.h"

namespace boost::asio::ssl {
class context;
}

namespace verdalo::relay_service {

/// State shared by every connection: settings, files, rooms and the open-connection count.
struct RelayContext {
  RelayContext(RelayOptions o, PhoneFiles f, RoomRegistry::Log log)
      : options(std::move(o)), files(std::move(f)), rooms(options.maxPhones, std::move(log)) {}
  const RelayOptions options;
  const PhoneFiles files;
  RoomRegistry rooms;
  std::atomic<std::size_t> openConnections{0};
};

/// Why a connection is refused before any upgrade; None for a welcome one.
enum class Refusal { None, ServerFull, TooManyNew };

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

/// Serves one accepted plain connection (http and ws).
void serveConnection(RelayContext& ctx, boost::asio::ip::tcp::socket socket, Refusal refusal,
                     ConnectionSlot slot);

/// Serves one accepted connection over TLS (https and wss): handshake first, then as above.
void serveTlsConnection(RelayContext& ctx, boost::asio::ssl::context& tls,
                        boost::asio::ip::tcp::socket socket, Refusal refusal, ConnectionSlot slot);

}  // namespace verdalo::relay_service
