// An established relay link: read deadline moved by pongs, pings, and the read loop.
#pragma once

#include <functional>
#include <string>

#include "server/server.h"
#include "transport/keep_alive_timings.h"

namespace verdalo::relay {

/// One upgraded relay connection. Every method but closeTransport runs on the connection's
/// executor (the relay task's strand).
class LinkConnection : public server::ControlConnection {
 public:
  /// Installs the pong handler and sets the read deadline to now + readDeadline.
  virtual void armReadDeadline(const transport::KeepAliveTimings& timings) = 0;
  /// Starts the pings and the read loop: each message's payload goes to onMessage, in order;
  /// onEnd runs once when a read has failed (the transport is then closed).
  virtual void startReading(std::function<void(std::string)> onMessage,
                            std::function<void()> onEnd) = 0;
};

}  // namespace verdalo::relay
