// An established relay link: read deadline moved by pongs, pings, and the read loop.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "server/server.h"
#include "transport/keep_alive_timings.h"

namespace verdalo::relay {

/// How long the link waits, after answering the relay's close frame, for the relay to close
/// TCP before it closes the socket itself.
inline constexpr std::chrono::milliseconds kCloseTeardown{2000};

/// One upgraded relay connection. Every method but closeTransport runs on the connection's
/// executor (the relay task's strand).
class LinkConnection : public server::ControlConnection {
 public:
  /// Installs the pong handler and sets the read deadline to now + readDeadline.
  virtual void armReadDeadline(const transport::KeepAliveTimings& timings) = 0;
  /// Starts the pings and the read loop: each message's payload goes to onMessage, in order;
  /// onEnd runs once, as soon as a read has failed or the relay's close frame has arrived.
  /// The link closes its own transport: at once after a failed read; after a close frame once
  /// the close has been answered and the relay has closed TCP, or kCloseTeardown has passed.
  virtual void startReading(std::function<void(std::string)> onMessage,
                            std::function<void()> onEnd) = 0;
};

}  // namespace verdalo::relay
