// The established relay link: the same keep-alive as the LAN channel, on the relay task's strand.
#include "relay/link_connection_beast.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

namespace verdalo::relay {

namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;

/// Largest control message accepted from the relay, as on the LAN channel.
constexpr std::size_t kMaxMessageBytes = 1024 * 1024;

template <class Ws>
class Link : public LinkConnection, public std::enable_shared_from_this<Link<Ws>> {
 public:
  explicit Link(std::unique_ptr<Ws> ws)
      : ws_(std::move(ws)), pingTimer_(ws_->get_executor()), pingWriteTimer_(ws_->get_executor()),
        readDeadline_(ws_->get_executor()) {
    websocket::stream_base::timeout none{};
    none.handshake_timeout = websocket::stream_base::none();
    none.idle_timeout = websocket::stream_base::none();
    none.keep_alive_pings = false;
    ws_->set_option(none);
    beast::get_lowest_layer(*ws_).expires_never();
    ws_->read_message_max(kMaxMessageBytes);
    ws_->auto_fragment(false);
  }

  void closeTransport() override {
    net::post(ws_->get_executor(), [self = this->shared_from_this()] { self->closeSocket(); });
  }

  void armReadDeadline(const LinkTimings& timings) override {
    timings_ = timings;
    std::weak_ptr<Link> weak = this->shared_from_this();
    ws_->control_callback([weak](websocket::frame_type kind, beast::string_view) {
      if (kind != websocket::frame_type::pong) return;
      if (auto self = weak.lock()) self->rearm();
    });
    rearm();
  }

  void startReading(std::function<void(std::string)> onMessage, std::function<void()> onEnd) override {
    onMessage_ = std::move(onMessage);
    onEnd_ = std::move(onEnd);
    schedulePing();
    doRead();
  }

 private:
  void rearm() {
    readDeadline_.expires_after(timings_.readDeadline);
    readDeadline_.async_wait([self = this->shared_from_this()](beast::error_code ec) {
      if (!ec) self->closeSocket();
    });
  }

  void schedulePing() {
    pingTimer_.expires_after(timings_.pingPeriod);
    pingTimer_.async_wait([self = this->shared_from_this()](beast::error_code ec) {
      if (ec || self->ended_) return;
      self->sendPing();
    });
  }

  void sendPing() {
    pingWriteTimer_.expires_after(timings_.pingWriteDeadline);
    pingWriteTimer_.async_wait([self = this->shared_from_this()](beast::error_code ec) {
      // A ping not written in time ends the pings; the read deadline does the rest.
      if (!ec) self->keepAliveStopped_ = true;
    });
    ws_->async_ping({}, [self = this->shared_from_this()](beast::error_code ec) {
      self->pingWriteTimer_.cancel();
      if (ec || self->keepAliveStopped_ || self->ended_) return;
      self->schedulePing();
    });
  }

  void doRead() {
    ws_->async_read(buffer_, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
      self->onRead(ec);
    });
  }

  void onRead(beast::error_code ec) {
    if (ec) return finish();
    std::string payload = beast::buffers_to_string(buffer_.data());
    buffer_.consume(buffer_.size());
    onMessage_(std::move(payload));
    doRead();
  }

  void finish() {
    ended_ = true;
    pingTimer_.cancel();
    pingWriteTimer_.cancel();
    readDeadline_.cancel();
    auto onEnd = std::move(onEnd_);
    onEnd_ = nullptr;
    if (onEnd) onEnd();
  }

  /// Closes the transport; the timers go too, so nothing keeps a closed link alive.
  void closeSocket() {
    beast::error_code ignored;
    beast::get_lowest_layer(*ws_).socket().close(ignored);
    pingTimer_.cancel();
    pingWriteTimer_.cancel();
    readDeadline_.cancel();
  }

  std::unique_ptr<Ws> ws_;
  net::steady_timer pingTimer_;
  net::steady_timer pingWriteTimer_;
  net::steady_timer readDeadline_;
  beast::flat_buffer buffer_;
  LinkTimings timings_;
  std::function<void(std::string)> onMessage_;
  std::function<void()> onEnd_;
  bool ended_ = false;
  bool keepAliveStopped_ = false;
};

}  // namespace

std::shared_ptr<LinkConnection> makeLinkConnection(std::unique_ptr<PlainWs> ws) {
  return std::make_shared<Link<PlainWs>>(std::move(ws));
}

std::shared_ptr<LinkConnection> makeLinkConnection(std::unique_ptr<TlsWs> ws) {
  return std::make_shared<Link<TlsWs>>(std::move(ws));
}

}  // namespace verdalo::relay
