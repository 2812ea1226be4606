// The keep-alive timers of one WebSocket connection.
#include "transport/keep_alive.h"

#include <chrono>

namespace verdalo::transport {

using boost::system::error_code;

// Runs two timer loops for one connection. Pings chain, each successful write scheduling the next,
// while the read deadline re-arms itself from the last recorded sign of life and calls silent_
// once that is too old. Pending handlers hold shared_from_this(), so the object must be owned by a
// shared_ptr; stop() ends both loops.
std::shared_ptr<KeepAlive> KeepAlive::make(boost::asio::any_io_executor executor,
                                           KeepAliveTimings timings, std::function<void()> silent) {
  return std::make_shared<KeepAlive>(std::move(executor), timings, std::move(silent));
}

KeepAlive::KeepAlive(boost::asio::any_io_executor executor, KeepAliveTimings timings,
                     std::function<void()> silent)
    : timings_(timings), silent_(std::move(silent)), pingTimer_(executor),
      pingWriteTimer_(executor), readDeadline_(executor) {}

void KeepAlive::moveReadDeadline() {
  if (stopped_) return;
  lastAlive_ = std::chrono::steady_clock::now();
  if (!deadlineArmed_) armReadDeadline(lastAlive_ + timings_.readDeadline);
}

void KeepAlive::armReadDeadline(std::chrono::steady_clock::time_point at) {
  deadlineArmed_ = true;
  readDeadline_.expires_at(at);
  readDeadline_.async_wait([self = shared_from_this()](error_code ec) {
    self->deadlineArmed_ = false;
    if (ec || self->stopped_) return;
    // Moved meanwhile: wait for the rest.
    const auto due = self->lastAlive_ + self->timings_.readDeadline;
    // With a 90 s deadline armed at 0 s and a pong at 30 s, the timer still fires at 90 s, finds
    // due at 120 s and waits again; without another pong silent_ runs then.
    if (std::chrono::steady_clock::now() < due) return self->armReadDeadline(due);
    self->silent_();
  });
}

void KeepAlive::startPings(Ping ping) {
  ping_ = std::move(ping);
  schedulePing();
}

void KeepAlive::stop() {
  // The flag is needed besides cancel(), which cannot recall a handler already queued with a clear
  // error; the ping and deadline handlers test it.
  stopped_ = true;
  pingTimer_.cancel();
  pingWriteTimer_.cancel();
  readDeadline_.cancel();
}

void KeepAlive::schedulePing() {
  if (stopped_) return;
  pingTimer_.expires_after(timings_.pingPeriod);
  pingTimer_.async_wait([self = shared_from_this()](error_code ec) {
    if (ec || self->stopped_) return;
    self->sendPing();
  });
}

void KeepAlive::sendPing() {
  pingWriteTimer_.expires_after(timings_.pingWriteDeadline);
  pingWriteTimer_.async_wait([self = shared_from_this()](error_code ec) {
    // A ping that is not written in time ends the pings; the read deadline does the rest.
    if (!ec) self->pingsStopped_ = true;
  });
  ping_([self = shared_from_this()](error_code ec) {
    self->pingWriteTimer_.cancel();
    // pingsStopped_ is never reset, so a write that completes after its deadline schedules no
    // further ping.
    if (ec || self->pingsStopped_ || self->stopped_) return;
    self->schedulePing();
  });
}

}  // namespace verdalo::transport
