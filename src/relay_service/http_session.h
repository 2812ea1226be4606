// The relay's HTTP session: serves the phone page's files and checks a WebSocket request before
// handing the connection to a host's or a phone's session.
#pragma once

#include <boost/asio/ip/tcp.hpp>

#include "relay_service/relay_context.h"
#include "relay_service/relay_routing.h"
#include "relay_service/streams.h"

namespace verdalo::relay_service {

/// Serves one accepted plain connection (http and ws) on its own strand.
void serveConnection(RelayContext& ctx, boost::asio::ip::tcp::socket socket, Refusal refusal,
                     ConnectionSlot slot);

/// Serves one connection whose TLS handshake is done (https and wss).
void serveHttp(RelayContext& ctx, TlsStream stream, Refusal refusal, ConnectionSlot slot);

}  // namespace verdalo::relay_service
