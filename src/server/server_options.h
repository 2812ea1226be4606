// The settings of the LAN server and the relay link, fixed when the server record is made.
// Plain values, no Beast: the listener and the relay link take them without the whole record.
#pragma once

#include <chrono>
#include <cstddef>

#include "transport/keep_alive_timings.h"

namespace verdalo::server {

/// The keep-alive of the phone channel and the relay link, the HTTP side's limits and the relay
/// dial rules, in one place; tests shorten them.
struct ServerOptions : transport::KeepAliveTimings {
  std::chrono::milliseconds shutdownDeadline{2000};  ///< graceful HTTP shutdown
  std::chrono::milliseconds requestTimeout{30000};   ///< a whole request (or an idle wait) and its answer
  std::size_t maxConnections = 4096;  ///< open HTTP connections before the oldest idle one goes
  std::size_t bodyLimit = 64 * 1024;  ///< largest request body, bytes
  int threads = 2;                    ///< threads running the HTTP side's I/O context
  std::chrono::milliseconds relayPause{3000};        ///< pause before every new relay dial
  std::chrono::milliseconds relayDialBudget{10000};  ///< whole relay dial, lookup to upgrade
};

}  // namespace verdalo::server
