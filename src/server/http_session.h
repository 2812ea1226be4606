// One HTTP/1.1 connection: read requests, route them, write answers, keep alive.
// Includes Beast: keep this header out of widely included files.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include <chrono>
#include <memory>

namespace verdalo::server {

class Server;

/// One accepted HTTP connection (defined in http_session.cpp).
class HttpSession;

/// Registry of live sessions so the shutdown can close them.
class SessionRegistry {
 public:
  virtual ~SessionRegistry() = default;
  virtual void add(const std::shared_ptr<HttpSession>& s) = 0;
  virtual void remove(HttpSession* s) = 0;
  virtual bool shuttingDown() const = 0;
};

/// Serves one connection on its own strand until it closes or is taken over by /ws.
/// `requestTimeout` bounds reading one request (from the end of the previous answer, so it is
/// also the idle limit of a kept-alive connection) and writing its answer.
std::shared_ptr<HttpSession> startHttpSession(Server& server, SessionRegistry& registry,
                                              boost::asio::ip::tcp::socket socket,
                                              std::size_t bodyLimit,
                                              std::chrono::milliseconds requestTimeout);

/// Asks a session to close when idle (now if waiting for a request).
void closeWhenIdle(const std::shared_ptr<HttpSession>& s);
/// Closes a session's connection at once.
void closeNow(const std::shared_ptr<HttpSession>& s);

}  // namespace verdalo::server
