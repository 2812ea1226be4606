// The metrics listener of verdalo-relay: GET /metrics on its own address (-metrics), never on
// the public port. Only the socket side lives here; the text comes from the caller.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>

#include "relay_service/relay_flags.h"

namespace verdalo::relay_service {

/// A running metrics listener.
class MetricsListener {
 public:
  virtual ~MetricsListener() = default;
  /// Stops accepting; connections in progress finish their answer. Safe from any thread.
  virtual void stop() = 0;
  /// The address it listens on, as "127.0.0.1:9100".
  virtual std::string address() const = 0;
};

/// Binds where and answers GET (and HEAD) /metrics with render()'s text, every other path 404.
/// Sets error and returns null when the address cannot be bound.
std::shared_ptr<MetricsListener> startMetricsListener(boost::asio::io_context& ioc,
                                                      const ListenAddress& where,
                                                      std::function<std::string()> render,
                                                      std::string& error);

}  // namespace verdalo::relay_service
