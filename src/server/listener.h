// The TCP listener, the HTTP connections it accepts, and the serving and shutdown tasks.
#pragma once

#include <memory>
#include <string>

#include "server/server_options.h"

namespace verdalo::server {

class Server;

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
std::shared_ptr<Listener> makeListener(Server& server, const ServerOptions& options);

}  // namespace verdalo::server
