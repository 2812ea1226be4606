// The LAN server's HTTP connections: its router (the phone page, the host page and its
// endpoints, the hand-over to the control channel) over transport's HTTP connection.
#pragma once

#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "transport/connection.h"

namespace verdalo::server {

class Server;

/// Registry of open connections so the shutdown can close them.
class SessionRegistry {
 public:
  virtual ~SessionRegistry() = default;
  /// Registers an open connection; returns the id its remove() takes.
  virtual std::uint64_t add(const std::shared_ptr<transport::Connection>& c) = 0;
  /// Forgets a connection that has ended.
  virtual void remove(std::uint64_t id) = 0;
  /// Whether the server is stopping: a connection then takes no further request.
  virtual bool shuttingDown() const = 0;
};

/// Serves one connection from peer on its own strand until it closes or is taken over by /ws.
/// `requestTimeout` bounds reading one request (from the end of the previous answer, so it is
/// also the idle limit of a kept-alive connection) and writing its answer.
std::shared_ptr<transport::Connection> startHttpSession(Server& server, SessionRegistry& registry,
                                                        boost::asio::ip::tcp::socket socket,
                                                        std::string peer, std::size_t bodyLimit,
                                                        std::chrono::milliseconds requestTimeout);

}  // namespace verdalo::server
