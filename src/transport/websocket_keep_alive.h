// Ties a KeepAlive to a Beast WebSocket stream: pongs move the read deadline, pings go out on
// the stream. Includes Beast: only session sources include this.
#pragma once

#include <memory>

#include <boost/beast/core/error.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include "transport/keep_alive.h"

namespace verdalo::transport {

/// Every pong that ws receives moves the read deadline of keepAlive; nothing else does.
template <class Ws>
void watchPongs(Ws& ws, const std::shared_ptr<KeepAlive>& keepAlive) {
  std::weak_ptr<KeepAlive> weak = keepAlive;
  ws.control_callback([weak](boost::beast::websocket::frame_type kind, boost::beast::string_view) {
    if (kind != boost::beast::websocket::frame_type::pong) return;
    if (auto k = weak.lock()) k->moveReadDeadline();
  });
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
