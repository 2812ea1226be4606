// A TCP stream for the WebSocket layer that swallows what the layer writes until unmuted.
// The phone channel writes its own handshake answer (Beast's carries a Server header and its
// own texts), then lets Beast accept on this stream so Beast's answer never reaches the peer.
// Includes Beast: only the phone channel includes it.
#pragma once

#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/teardown.hpp>

#include <cstddef>
#include <utility>

namespace verdalo::server {

/// A tcp_stream whose writes report success without sending anything while muted.
class MutedHandshakeStream {
 public:
  using next_layer_type = boost::beast::tcp_stream;
  using executor_type = next_layer_type::executor_type;

  explicit MutedHandshakeStream(boost::asio::ip::tcp::socket socket) : next_(std::move(socket)) {}

  executor_type get_executor() noexcept { return next_.get_executor(); }
  next_layer_type& next_layer() noexcept { return next_; }
  const next_layer_type& next_layer() const noexcept { return next_; }

  /// From now on writes reach the peer.
  void unmute() { muted_ = false; }

  template <class MutableBuffers, class Token>
  auto async_read_some(const MutableBuffers& buffers, Token&& token) {
    return next_.async_read_some(buffers, std::forward<Token>(token));
  }

  template <class ConstBuffers, class Token>
  auto async_write_some(const ConstBuffers& buffers, Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::beast::error_code, std::size_t)>(
        [this](auto handler, const ConstBuffers& b) {
          if (!muted_) {
            next_.async_write_some(b, std::move(handler));
            return;
          }
          // Completes later, never inside the call, as every asynchronous operation must.
          const std::size_t n = boost::asio::buffer_size(b);
          boost::asio::post(next_.get_executor(),
                            boost::beast::bind_front_handler(std::move(handler),
                                                             boost::beast::error_code{}, n));
        },
        token, buffers);
  }

 private:
  next_layer_type next_;
  bool muted_ = true;
};

/// Closing the WebSocket connection tears down the TCP stream below.
inline void teardown(boost::beast::role_type role, MutedHandshakeStream& s,
                     boost::beast::error_code& ec) {
  using boost::beast::websocket::teardown;
  teardown(role, s.next_layer(), ec);
}

template <class TeardownHandler>
void async_teardown(boost::beast::role_type role, MutedHandshakeStream& s,
                    TeardownHandler&& handler) {
  using boost::beast::websocket::async_teardown;
  async_teardown(role, s.next_layer(), std::forward<TeardownHandler>(handler));
}

}  // namespace verdalo::server
