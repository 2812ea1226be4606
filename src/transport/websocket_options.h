// The options every WebSocket stream of ours gets from Beast: our own timers instead of Beast's,
// whole messages up to a limit, no fragmenting of what we send. Includes Beast's WebSocket
// stream options: only session sources include this.
#pragma once

#include <cstddef>

#include <boost/beast/websocket/stream_base.hpp>

namespace verdalo::transport {

/// Largest message accepted on the phone channel and the relay link, bytes; a "key" message
/// carries the whole text field of the phone page.
inline constexpr std::size_t kMaxMessageBytes = 1024 * 1024;

/// Switches off Beast's own handshake and idle timeouts and its automatic pings: the timers of
/// each session decide when a connection is given up.
template <class Ws>
void useOwnTimers(Ws& ws) {
  using boost::beast::websocket::stream_base;
  stream_base::timeout none{};
  none.handshake_timeout = stream_base::none();
  none.idle_timeout = stream_base::none();
  none.keep_alive_pings = false;
  ws.set_option(none);
}

/// The options of an open session: our own timers, whole messages of at most maxMessage bytes,
/// and every message we send written as one frame.
template <class Ws>
void applySessionOptions(Ws& ws, std::size_t maxMessage = kMaxMessageBytes) {
  useOwnTimers(ws);
  ws.read_message_max(maxMessage);
  ws.auto_fragment(false);
}

}  // namespace verdalo::transport
