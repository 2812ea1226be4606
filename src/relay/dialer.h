// Dials a relay link: name lookup, TCP, an optional proxy (HTTP CONNECT in the clear or over
// TLS, or SOCKS5), TLS and the WebSocket upgrade, all within one time budget.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <boost/asio/any_io_executor.hpp>

#include "relay/link_connection.h"
#include "relay/proxy_env.h"

namespace verdalo::relay {

/// The dialling settings of one relay task.
struct DialSettings {
  std::chrono::milliseconds budget{10000};  ///< lookup, connect, proxy, TLS and upgrade together
  ProxyEnv proxy;                           ///< the environment's proxy variables
  /// Where no variable names a proxy, follow the system's own proxy settings (Windows' settings
  /// for the current user; nothing elsewhere), read at the first dial.
  bool systemProxy = true;
};

/// What one dial produced: a link, or the reason it failed.
struct DialOutcome {
  std::shared_ptr<LinkConnection> link;
  /// Why the dial failed ("connect: Connection refused", "upgrade: ... (status 403)"), empty
  /// with a link. Fit for a log line: it never holds the address, its room code or a proxy
  /// credential.
  std::string error;
};

/// Dials relay links with one set of settings; the TLS context is made at the first wss://
/// dial and reused. All dials and their completions run on the given executor, which must be
/// a strand (or otherwise serial).
class Dialer {
 public:
  Dialer(boost::asio::any_io_executor executor, DialSettings settings);
  ~Dialer();
  Dialer(const Dialer&) = delete;
  Dialer& operator=(const Dialer&) = delete;

  /// Dials url; call on the executor. done runs once, later, on the executor. An address that is not ws:// or wss://
  /// fails like any other dial. No Origin, no subprotocol, no compression; no time limit
  /// is left on the link after the upgrade.
  void dial(const std::string& url, std::function<void(DialOutcome)> done);

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace verdalo::relay
