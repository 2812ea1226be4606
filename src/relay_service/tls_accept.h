// The TLS handshake of an accepted relay connection, before its HTTP session.
#pragma once

#include <boost/asio/ip/tcp.hpp>

#include "relay_service/relay_context.h"
#include "relay_service/relay_routing.h"

namespace boost::asio::ssl {
class context;
}

namespace verdalo::relay_service {

/// Serves one accepted connection over TLS (https and wss): the handshake within its time
/// limit, then an HTTP session; a failed handshake closes the connection.
void serveTlsConnection(RelayContext& ctx, boost::asio::ssl::context& tls,
                        boost::asio::ip::tcp::socket socket, Refusal refusal, ConnectionSlot slot);

}  // namespace verdalo::relay_service
