// Makes a LinkConnection from an upgraded Beast WebSocket stream. Includes Beast and
// Asio's SSL layer: only the dialler and the link itself include this header.
#pragma once

#include <memory>

#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "relay/link_connection.h"

namespace verdalo::relay {

using PlainWs = boost::beast::websocket::stream<boost::beast::tcp_stream>;
using TlsWs = boost::beast::websocket::stream<boost::beast::ssl_stream<boost::beast::tcp_stream>>;
/// A wss:// link inside the TLS of an https:// proxy.
using TlsInTlsWs = boost::beast::websocket::stream<
    boost::beast::ssl_stream<boost::beast::ssl_stream<boost::beast::tcp_stream>>>;

/// Wraps a ws:// link whose handshake has completed.
std::shared_ptr<LinkConnection> makeLinkConnection(std::unique_ptr<PlainWs> ws);
/// Wraps a wss:// link (or a ws:// link through an https:// proxy) whose handshake has completed.
std::shared_ptr<LinkConnection> makeLinkConnection(std::unique_ptr<TlsWs> ws);
/// Wraps a wss:// link through an https:// proxy whose handshake has completed.
std::shared_ptr<LinkConnection> makeLinkConnection(std::unique_ptr<TlsInTlsWs> ws);

}  // namespace verdalo::relay
