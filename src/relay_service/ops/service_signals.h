// The signals verdalo-relay acts on: SIGHUP reloads, SIGTERM and SIGINT stop.
#pragma once

#include <functional>
#include <memory>

#include <boost/asio/io_context.hpp>

namespace verdalo::relay_service {

/// What the service does on each signal; both run on the I/O context's threads.
struct SignalActions {
  std::function<void()> reload;  ///< on every SIGHUP
  std::function<void()> stop;    ///< on the first SIGTERM or SIGINT; a second one is ignored
};

/// Watches the signals for as long as the I/O context runs.
void watchSignals(boost::asio::io_context& ioc, SignalActions actions);

}  // namespace verdalo::relay_service
