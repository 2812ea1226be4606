// The relay's connections up to their WebSocket: what happens at accept (the node's cap and the
// per-address rules), the TLS handshake, and the relay's router over transport's HTTP
// connection (the phone page's files, or the check of a WebSocket request).
// Includes Beast and Asio's SSL layer: only the session sources include this.
#pragma once

#include <optional>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include "relay_service/relay_context.h"
#include "relay_service/rules/refusals.h"
#include "transport/accept_loop.h"
#include "transport/http_exchange_tls.h"

namespace verdalo::relay_service {

class TlsCertificates;

/// A plain connection (http and ws).
using PlainStream = boost::beast::tcp_stream;
/// A connection over TLS (https and wss).
using TlsStream = transport::TlsStream;

/// The accept-time hook of the relay's listener: counts the connection, applies the node's cap
/// and the per-address rules, then serves it (over TLS when tls is given), a refused one with
/// its refusal's answer.
void acceptConnection(RelayContext& ctx, const TlsCertificates* tls, transport::AcceptedConnection c);

/// Serves one accepted plain connection (http and ws) on its own strand; a refused one (refusal
/// given) gets its refusal's answer, whatever it asks.
void serveConnection(RelayContext& ctx, boost::asio::ip::tcp::socket socket,
                     std::optional<RefusalReason> refusal, ConnectionSlot slot);

}  // namespace verdalo::relay_service
