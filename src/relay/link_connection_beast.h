// Makes a LinkConnection from an upgraded Beast WebSocket stream. Includes Beast and
// Asio's SSL layer: only the dialler and the link itself include this header.
#pragma once

#include <memory>
#include <utility>

#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "relay/link_connection.h"

namespace verdalo::relay {

using PlainWs = boost::beast::websocket::stream<boost::beast::tcp_stream>;
using TlsWs = boost::beast::websocket::stream<boost::beast::ssl_stream<boost::beast::tcp_stream>>;
/// The TLS connection to an https:// proxy.
using ProxyTls = boost::beast::ssl_stream<boost::beast::tcp_stream>;

/// The TLS connection to an https:// proxy as the layer beneath the relay's own TLS: the
/// members Asio's TLS stream asks of the stream it wraps.
class ProxyTlsLayer {
 public:
  using executor_type = ProxyTls::executor_type;
  using next_layer_type = ProxyTls;
  using lowest_layer_type = boost::beast::tcp_stream::socket_type;

  explicit ProxyTlsLayer(ProxyTls&& tls) : tls_(std::move(tls)) {}

  executor_type get_executor() { return tls_.get_executor(); }
  next_layer_type& next_layer() { return tls_; }
  lowest_layer_type& lowest_layer() { return tls_.next_layer().socket(); }

  template <class Buffers, class Token>
  auto async_read_some(const Buffers& buffers, Token&& token) {
    return tls_.async_read_some(buffers, std::forward<Token>(token));
  }
  template <class Buffers, class Token>
  auto async_write_some(const Buffers& buffers, Token&& token) {
    return tls_.async_write_some(buffers, std::forward<Token>(token));
  }

 private:
  ProxyTls tls_;
};

/// Closing a link through an https:// proxy ends the proxy's TLS as well (found by Beast's
/// closing steps through argument-dependent lookup).
template <class Handler>
void async_teardown(boost::beast::role_type role, ProxyTlsLayer& layer, Handler&& handler) {
  using boost::beast::websocket::async_teardown;
  async_teardown(role, layer.next_layer(), std::forward<Handler>(handler));
}
inline void teardown(boost::beast::role_type role, ProxyTlsLayer& layer, boost::beast::error_code& ec) {
  using boost::beast::websocket::teardown;
  teardown(role, layer.next_layer(), ec);
}

/// A wss:// link inside the TLS of an https:// proxy.
using TlsInTlsWs = boost::beast::websocket::stream<boost::beast::ssl_stream<ProxyTlsLayer>>;

/// Wraps a ws:// link whose handshake has completed.
std::shared_ptr<LinkConnection> makeLinkConnection(std::unique_ptr<PlainWs> ws);
/// Wraps a wss:// link (or a ws:// link through an https:// proxy) whose handshake has completed.
std::shared_ptr<LinkConnection> makeLinkConnection(std::unique_ptr<TlsWs> ws);
/// Wraps a wss:// link through an https:// proxy whose handshake has completed.
std::shared_ptr<LinkConnection> makeLinkConnection(std::unique_ptr<TlsInTlsWs> ws);

}  // namespace verdalo::relay
