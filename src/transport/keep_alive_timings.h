// Durations of the WebSocket keep-alive that the phone channel and the relay link share.
// Plain values, no Beast: widely included headers may hold one.
#pragma once

#include <chrono>

namespace verdalo::transport {

/// Keep-alive of one WebSocket connection; tests shorten them.
struct KeepAliveTimings {
  std::chrono::milliseconds pingPeriod{30000};        ///< between pings; the first one a period in
  std::chrono::milliseconds readDeadline{90000};      ///< moved this far ahead by each pong
  std::chrono::milliseconds pingWriteDeadline{5000};  ///< a ping must be written within this
};

}  // namespace verdalo::transport
