// The TCP listener, the HTTP connections it accepts, and the serving and shutdown tasks.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace verdalo::server {

class Server;

/// Timing and size settings of the HTTP side; tests may shorten them.
struct ListenerOptions {
  std::chrono::milliseconds shutdownDeadline{2000};  ///< graceful shutdown deadline
  std::size_t bodyLimit = 64 * 1024;                 ///< largest request body, bytes
  int threads = 2;                                   ///< threads running the I/O context
  std::chrono::milliseconds requestTimeout{30000};   ///< to read one request or wait idle, and to answer
  std::size_t maxConnections = 4096;  ///< open HTTP connections (also kept below the descriptor limit)
};

/// Owns the I/O context, the acceptor and the open HTTP connections.
class Listener {
 public:
  virtual ~Listener() = default;
  /// Binds 0.0.0.0:0 and returns the port, or an error text.
  virtual std::string Bind(int& port) = 0;
  /// Starts the serving task (accepting until shut down, then closing done) and the shutdown task.
  virtual void Start() = 0;
};

/// Makes the listener for a server.
std::shared_ptr<Listener> makeListener(Server& server, ListenerOptions options = {});

}  // namespace verdalo::server
