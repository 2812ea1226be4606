// The keep-alive of one WebSocket connection: a read deadline that what shows the peer alive
// moves (pongs, or any frame), and a ping every period, each with its own write deadline. Asio timers only; the session supplies the
// ping and what to do when the deadline passes.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/error_code.hpp>

#include "transport/keep_alive_timings.h"

namespace verdalo::transport {

/// Pings and read deadline of one connection. Every call runs on the connection's executor
/// (its strand); the timers' handlers run there too.
class KeepAlive : public std::enable_shared_from_this<KeepAlive> {
 public:
  /// Completion of one ping write.
  using PingDone = std::function<void(boost::system::error_code)>;
  /// Writes one ping with an empty payload and calls done when written (or failed).
  using Ping = std::function<void(PingDone done)>;

  /// silent runs (on the executor) each time the read deadline passes with no pong.
  static std::shared_ptr<KeepAlive> make(boost::asio::any_io_executor executor,
                                         KeepAliveTimings timings, std::function<void()> silent);

  KeepAlive(boost::asio::any_io_executor executor, KeepAliveTimings timings,
            std::function<void()> silent);

  /// Sets the read deadline to now + readDeadline: at the start, and for every pong (or frame).
  /// Cheap enough for every message: the timer is set again only when it runs out.
  void moveReadDeadline();
  /// Sends the first ping one period from now and one each period after. A ping not written
  /// within pingWriteDeadline, or failing, ends the pings; the read deadline does the rest.
  void startPings(Ping ping);
  /// Stops the pings and the read deadline for good.
  void stop();

 private:
  void schedulePing();
  void sendPing();
  void armReadDeadline(std::chrono::steady_clock::time_point at);

  KeepAliveTimings timings_;
  std::function<void()> silent_;
  Ping ping_;
  boost::asio::steady_timer pingTimer_;
  boost::asio::steady_timer pingWriteTimer_;
  boost::asio::steady_timer readDeadline_;
  std::chrono::steady_clock::time_point lastAlive_{};  ///< when the deadline was last moved
  bool deadlineArmed_ = false;
  bool pingsStopped_ = false;
  bool stopped_ = false;
};

}  // namespace verdalo::transport
