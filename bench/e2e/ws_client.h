// The harness's clients: a WebSocket sender with TCP_NODELAY, a phone that only answers pings,
// and a one-shot HTTP GET.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace verdalo::bench {

/// A synchronous WebSocket client on 127.0.0.1 that sends text messages, one frame each, and
/// never reads: it sends a pong of its own now and then instead of answering pings.
class WsSender {
 public:
  /// Connects and completes the handshake for `target` (such as "/ws?k=..."); throws on failure.
  WsSender(int port, const std::string& target);
  ~WsSender();
  /// Sends one text message; throws when the connection fails.
  void send(std::string_view text);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// A phone that connects and then only reads, so pings are answered with pongs, until destroyed.
class IdlePhone {
 public:
  IdlePhone(int port, const std::string& target);
  ~IdlePhone();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// GET http://127.0.0.1:port<target>; the body, or empty when the request fails.
std::string httpGet(int port, const std::string& target);

}  // namespace verdalo::bench
