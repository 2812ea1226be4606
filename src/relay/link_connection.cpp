// The established relay link: the same keep-alive as the LAN channel, on the relay task's strand.
#include "relay/link_connection_beast.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "transport/keep_alive.h"
#include "transport/websocket_keep_alive.h"
#include "transport/websocket_options.h"

namespace verdalo::relay {

namespace {

namespace beast = boost::beast;
namespace net = boost::asio;
namespace websocket = beast::websocket;

template <class Ws>
class Link : public LinkConnection, public std::enable_shared_from_this<Link<Ws>> {
 public:
  explicit Link(std::unique_ptr<Ws> ws) : ws_(std::move(ws)), teardown_(ws_->get_executor()) {
    transport::applySessionOptions(*ws_);
    beast::get_lowest_layer(*ws_).expires_never();
  }

  void closeTransport() override {
    net::post(ws_->get_executor(), [self = this->shared_from_this()] { self->closeSocket(); });
  }

  void armReadDeadline(const transport::KeepAliveTimings& timings) override {
    std::weak_ptr<Link> weak = this->shared_from_this();
    keepAlive_ = transport::KeepAlive::make(ws_->get_executor(), timings, [weak] {
      if (auto self = weak.lock()) self->closeSocket();
    });
    // Pongs move the read deadline; the relay's close frame ends the link before Beast has
    // answered it and waited for TCP to close.
    std::weak_ptr<transport::KeepAlive> alive = keepAlive_;
    ws_->control_callback([weak, alive](websocket::frame_type kind, beast::string_view) {
      if (kind == websocket::frame_type::pong) {
        if (auto k = alive.lock()) k->moveReadDeadline();
      } else if (kind == websocket::frame_type::close) {
        if (auto self = weak.lock()) self->onCloseFrame();
      }
    });
    keepAlive_->moveReadDeadline();
  }

  void startReading(std::function<void(std::string)> onMessage, std::function<void()> onEnd) override {
    onMessage_ = std::move(onMessage);
    onEnd_ = std::move(onEnd);
    transport::startPings(*keepAlive_, *ws_, this->weak_from_this());
    doRead();
  }

 private:
  void doRead() {
    ws_->async_read(buffer_, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
      self->onRead(ec);
    });
  }

  void onRead(beast::error_code ec) {
    if (ec) {
      // After a close frame this is the end of the close handshake; otherwise a loss.
      finish();
      return closeSocket();
    }
    std::string payload = beast::buffers_to_string(buffer_.data());
    buffer_.consume(buffer_.size());
    onMessage_(std::move(payload));
    doRead();
  }

  /// The relay closed the link. Beast answers the close with the same code and then reads until
  /// the relay closes TCP; the buttons and the status must not wait for that, and neither may
  /// the socket beyond kCloseTeardown.
  void onCloseFrame() {
    teardown_.expires_after(kCloseTeardown);
    teardown_.async_wait([weak = this->weak_from_this()](beast::error_code ec) {
      if (ec) return;
      if (auto self = weak.lock()) self->closeSocket();
    });
    net::post(ws_->get_executor(), [self = this->shared_from_this()] { self->finish(); });
  }

  /// Runs onEnd once and stops the keep-alive.
  void finish() {
    if (keepAlive_) keepAlive_->stop();
    auto onEnd = std::move(onEnd_);
    onEnd_ = nullptr;
    if (onEnd) onEnd();
  }

  /// Closes the transport; the timers go too, so nothing keeps a closed link alive.
  void closeSocket() {
    beast::error_code ignored;
    beast::get_lowest_layer(*ws_).socket().close(ignored);
    if (keepAlive_) keepAlive_->stop();
    teardown_.cancel();
  }

  std::unique_ptr<Ws> ws_;
  std::shared_ptr<transport::KeepAlive> keepAlive_;
  net::steady_timer teardown_;  ///< bounds the wait for TCP to close after a close frame
  beast::flat_buffer buffer_;
  std::function<void(std::string)> onMessage_;
  std::function<void()> onEnd_;
};

}  // namespace

std::shared_ptr<LinkConnection> makeLinkConnection(std::unique_ptr<PlainWs> ws) {
  return std::make_shared<Link<PlainWs>>(std::move(ws));
}

std::shared_ptr<LinkConnection> makeLinkConnection(std::unique_ptr<TlsWs> ws) {
  return std::make_shared<Link<TlsWs>>(std::move(ws));
}

std::shared_ptr<LinkConnection> makeLinkConnection(std::unique_ptr<TlsInTlsWs> ws) {
  return std::make_shared<Link<TlsInTlsWs>>(std::move(ws));
}

}  // namespace verdalo::relay
