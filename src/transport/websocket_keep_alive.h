// Ties a KeepAlive to a Beast WebSocket stream: the frames that show the peer alive move the
// read deadline, pings go out on the stream. Includes Beast: only session sources include this.
#pragma once

#include <functional>
#include <memory>

#include <boost/beast/core/error.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include "transport/keep_alive.h"

namespace verdalo::transport {

/// Which frames a connection takes as a sign that its peer is alive.
enum class AliveOn {
  Pong,      ///< pongs only: the peer answers our pings
  AnyFrame,  ///< every frame: control frames here, and the session calls moveReadDeadline for
             ///< each message it reads
};

/// The control frames ws receives of the kind on moves the read deadline of keepAlive; heard,
/// when given, runs for each of them too.
template <class Ws>
void watchAlive(Ws& ws, const std::shared_ptr<KeepAlive>& keepAlive, AliveOn on,
                std::function<void()> heard = {}) {
  std::weak_ptr<KeepAlive> weak = keepAlive;
  ws.control_callback([weak, on, heard = std::move(heard)](boost::beast::websocket::frame_type kind,
                                                           boost::beast::string_view) {
    if (on == AliveOn::Pong && kind != boost::beast::websocket::frame_type::pong) return;
    if (heard) heard();
    if (auto k = weak.lock()) k->moveReadDeadline();
  });
}

/// Every pong that ws receives moves the read deadline of keepAlive; nothing else does.
template <class Ws>
void watchPongs(Ws& ws, const std::shared_ptr<KeepAlive>& keepAlive) {
  watchAlive(ws, keepAlive, AliveOn::Pong);
}

/// Starts the pings of keepAlive on ws, which lives as long as owner; once owner is gone no
/// ping is written.
template <class Ws>
void startPings(KeepAlive& keepAlive, Ws& ws, std::weak_ptr<const void> owner) {
  keepAlive.startPings([&ws, owner = std::move(owner)](KeepAlive::PingDone done) {
    auto alive = owner.lock();
    if (!alive) return;
    // The owner, and so the stream, stays alive until the ping has been written.
    ws.async_ping({}, [alive, done = std::move(done)](boost::beast::error_code ec) { done(ec); });
  });
}

}  // namespace verdalo::transport
