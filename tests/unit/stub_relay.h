// Small relay stand-ins on loopback for the relay link tests: each accepts TCP connections on
// 127.0.0.1 and treats them in one of a few fixed ways, recording what happened and when.
// Everything runs on the stub's own I/O thread; tests wait for recorded events with a timeout.
// Beast's server side lives in stub_relay.cpp, compiled once for every test that uses the stub.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace verdalo::test_support {

/// A loopback relay stand-in.
class StubRelay {
 public:
  using Clock = std::chrono::steady_clock;

  /// What the stub does with each accepted connection.
  enum class Mode {
    Upgrade,     ///< reads the request, completes the WebSocket handshake, reads until failure
    Hang,        ///< accepts and never answers; notes when the other side closes
    Answer200,   ///< reads the request and answers 200 OK with an empty body, then closes
    HoldFirst,   ///< like Upgrade, but the first connection's handshake waits for release()
    Silent,      ///< completes the handshake, then never reads again (so never answers a ping)
  };

  /// What happened on one accepted connection. The stub's thread stamps each time after what
  /// it observes (never earlier than the program's act, but late when the thread is late) and
  /// before what it causes (never later than the program sees it): a duration of the program
  /// is bounded from below by a stamp taken before its start and one taken after its end.
  struct Conn {
    Clock::time_point acceptedAt;             ///< after the accept: no earlier than the dial
    std::string target;                       ///< request target, when a request was read
    std::string requestText;                  ///< the whole request header, when read
    /// Just before the stub wrote its answer (the 101 or the 200): no later than the program
    /// read it.
    std::optional<Clock::time_point> answeredAt;
    std::optional<Clock::time_point> upgradedAt;  ///< after the 101 was written
    std::optional<Clock::time_point> endedAt;  ///< the stub's read failed (peer closed, reset)
    std::vector<std::string> pingsSeen;        ///< pings received from the link
  };

  /// Listens on 127.0.0.1 (`port`, or one the system picks when 0) and starts its thread.
  explicit StubRelay(Mode mode, unsigned short port = 0);
  /// Closes every connection and joins the thread.
  ~StubRelay();
  StubRelay(const StubRelay&) = delete;
  StubRelay& operator=(const StubRelay&) = delete;

  int port() const;

  /// A snapshot of every connection so far, in accept order.
  std::vector<Conn> conns();

  /// Waits until `pred` holds for the connections; false after `timeout`.
  bool waitUntil(const std::function<bool(const std::vector<Conn>&)>& pred, Clock::duration timeout);

  /// Waits until at least n connections have been accepted.
  bool waitAccepted(std::size_t n, Clock::duration timeout) {
    return waitUntil([n](const auto& c) { return c.size() >= n; }, timeout);
  }

  /// Waits until connection i has been upgraded.
  bool waitUpgraded(std::size_t i, Clock::duration timeout) {
    return waitUntil([i](const auto& c) { return c.size() > i && c[i].upgradedAt; }, timeout);
  }

  /// Waits until the stub's read on connection i has failed.
  bool waitEnded(std::size_t i, Clock::duration timeout) {
    return waitUntil([i](const auto& c) { return c.size() > i && c[i].endedAt; }, timeout);
  }

  /// Sends one text message on upgraded connection i; waits until written.
  bool send(std::size_t i, const std::string& text);

  /// Closes connection i's socket without a close frame.
  bool dropTransport(std::size_t i);

  /// Lets the held first connection complete its handshake (HoldFirst).
  void release();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace verdalo::test_support
