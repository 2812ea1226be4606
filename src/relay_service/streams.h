// The two kinds of connection the relay serves (plain TCP, and TLS over it) and how one is
// closed. Includes Beast and Asio's SSL layer: only the session sources include this.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include "transport/http_exchange_tls.h"

namespace verdalo::relay_service {

/// A plain connection (http and ws).
using PlainStream = boost::beast::tcp_stream;
/// A connection over TLS (https and wss).
using TlsStream = transport::TlsStream;

/// Shuts the connection's socket down both ways and closes it, without a goodbye of any layer.
template <class Stream>
void closeLowest(Stream& s) {
  boost::beast::error_code ignored;
  auto& socket = boost::beast::get_lowest_layer(s).socket();
  socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
  socket.close(ignored);
}

}  // namespace verdalo::relay_service
