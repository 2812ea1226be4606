// The phone control channel: token check, handshake answers, upgrade, and the session that
// reads control messages, keeps the phone alive with pings and replaces an older phone.
#include "server/phone_channel.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>

#include "input/input.h"
#include "pairing/credentials.h"
#include "protocol/http_types.h"
#include "protocol/ws_handshake.h"
#include "server/muted_handshake_stream.h"
#include "server/server.h"

namespace verdalo::server {

using protocol::HttpResponse;
using protocol::firstQueryValue;
using protocol::headerValue;
using pairing::constantTimeEquals;
using protocol::textError;
using protocol::HandshakeFields;
using protocol::checkHandshake;

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

/// Largest control message accepted; a "key" message carries a whole text field.
constexpr std::size_t kMaxMessageBytes = 1024 * 1024;

using Request = http::request<http::string_body>;

/// The request Beast accepts on a muted stream once the real one has passed our checks: it
/// carries only what Beast insists on, so Beast never refuses what the checks let through.
http::request<http::empty_body> handshakeForBeast(std::string_view key) {
  http::request<http::empty_body> req{http::verb::get, "/", 11};
  req.set(http::field::host, "");
  req.set(http::field::connection, "upgrade");
  req.set(http::field::upgrade, "websocket");
  req.set(http::field::sec_websocket_version, "13");
  req.set(http::field::sec_websocket_key, key);
  return req;
}

/// Our own 101 answer: no Server header, no subprotocol, no extensions.
std::shared_ptr<http::response<http::empty_body>> switchingAnswer(std::string_view key) {
  auto res = std::make_shared<http::response<http::empty_body>>(
      http::status::switching_protocols, 11);
  res->set(http::field::upgrade, "websocket");
  res->set(http::field::connection, "Upgrade");
  websocket::detail::sec_ws_accept_type accept;
  websocket::detail::make_sec_ws_accept(accept, key);
  res->set(http::field::sec_websocket_accept, beast::string_view(accept.data(), accept.size()));
  return res;
}

/// Writes a plain-text error answer on a connection that never became a channel, then closes it.
void answerError(tcp::socket socket, const HttpResponse& answer, unsigned version, bool wsVersion) {
  struct Pending {
    beast::tcp_stream stream;
    http::response<http::string_body> res;
  };
  auto p = std::make_shared<Pending>(Pending{beast::tcp_stream(std::move(socket)), {}});
  p->res.version(version);
  p->res.result(static_cast<http::status>(answer.status));
  for (const auto& [name, value] : answer.headers) p->res.set(name, value);
  if (wsVersion) p->res.set("Sec-Websocket-Version", "13");
  p->res.keep_alive(false);
  p->res.body() = answer.body;
  p->res.prepare_payload();
  http::async_write(p->stream, p->res, [p](beast::error_code, std::size_t) {
    beast::error_code ec;
    p->stream.socket().shutdown(tcp::socket::shutdown_send, ec);
    p->stream.socket().close(ec);
  });
}

}  // namespace

/// One accepted phone connection.
class PhoneChannel : public ControlConnection, public std::enable_shared_from_this<PhoneChannel> {
 public:
  PhoneChannel(Server& server, tcp::socket socket)
      : server_(server), ws_(std::move(socket)), pingTimer_(ws_.get_executor()),
        pingWriteTimer_(ws_.get_executor()), readDeadline_(ws_.get_executor()) {}

  /// Answers 101 for a handshake that passed the checks, then opens the WebSocket layer.
  void start(std::string key) {
    websocket::stream_base::timeout none{};
    none.handshake_timeout = websocket::stream_base::none();
    none.idle_timeout = websocket::stream_base::none();
    none.keep_alive_pings = false;
    ws_.set_option(none);
    ws_.read_message_max(kMaxMessageBytes);
    ws_.auto_fragment(false);
    auto res = switchingAnswer(key);
    http::async_write(ws_.next_layer().next_layer(), *res,
                      [self = shared_from_this(), res, key](beast::error_code ec, std::size_t) {
                        if (ec) return self->closeSocket();
                        // Beast's own answer goes to the muted stream and is dropped.
                        self->ws_.async_accept(handshakeForBeast(key),
                                               [self](beast::error_code ec) { self->onAccept(ec); });
                      });
  }

  /// This channel has been replaced by a newer phone: from now on none of its messages is
  /// dispatched, and its transport is closed without a close frame. Safe from any thread.
  void closeTransport() override {
    replaced_ = true;
    net::post(ws_.get_executor(), [self = shared_from_this()] { self->closeSocket(); });
  }

 private:
  void onAccept(beast::error_code ec) {
    if (ec) return closeSocket();
    ws_.next_layer().unmute();
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view) {
      if (kind == websocket::frame_type::pong) armReadDeadline();
    });
    armReadDeadline();
    server_.attachPhone(shared_from_this());
    schedulePing();
    doRead();
  }

  void armReadDeadline() {
    readDeadline_.expires_after(server_.timings.readDeadline);
    readDeadline_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (!ec) self->closeSocket();
    });
  }

  void schedulePing() {
    pingTimer_.expires_after(server_.timings.pingPeriod);
    pingTimer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (ec || self->ended_) return;
      self->sendPing();
    });
  }

  void sendPing() {
    pingWriteTimer_.expires_after(server_.timings.pingWriteDeadline);
    pingWriteTimer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      // A ping that is not written in time ends the keep-alive; the read deadline does the rest.
      if (!ec) self->keepAliveStopped_ = true;
    });
    ws_.async_ping({}, [self = shared_from_this()](beast::error_code ec) {
      self->pingWriteTimer_.cancel();
      if (ec || self->keepAliveStopped_ || self->ended_) return;
      self->schedulePing();
    });
  }

  void doRead() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->onRead(ec);
    });
  }

  void onRead(beast::error_code ec) {
    // Messages that a replaced channel had already received are dropped: once a newer phone
    // is current, only its messages move the pointer.
    if (ec || replaced_) return finish();
    std::string payload = beast::buffers_to_string(buffer_.data());
    buffer_.consume(buffer_.size());
    server_.dispatch(payload);
    doRead();
  }

  /// The channel has ended: release both buttons, clear our traces, close, stop the timers.
  void finish() {
    ended_ = true;
    server_.detachPhone(this);
    closeSocket();
    pingTimer_.cancel();
    pingWriteTimer_.cancel();
    readDeadline_.cancel();
  }

  void closeSocket() {
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
  }

  Server& server_;
  websocket::stream<MutedHandshakeStream> ws_;
  net::steady_timer pingTimer_;
  net::steady_timer pingWriteTimer_;
  net::steady_timer readDeadline_;
  beast::flat_buffer buffer_;
  bool ended_ = false;
  bool keepAliveStopped_ = false;
  std::atomic<bool> replaced_{false};  ///< set by the newer phone's strand, read on ours
};

void handleWS(Server& server, tcp::socket socket, Request request, beast::flat_buffer) {
  // The query is taken raw from behind the first '?', so an absolute-form target
  // (GET http://host/ws?k=...) is checked like an origin-form one.
  const std::string_view target(request.target().data(), request.target().size());
  const auto q = target.find('?');
  const std::string query =
      q == std::string_view::npos ? std::string() : std::string(target.substr(q + 1));
  if (!constantTimeEquals(firstQueryValue(query, "k"), server.token)) {
    return answerError(std::move(socket), textError(403, "bad token"), request.version(), false);
  }
  HandshakeFields f{std::string_view(request.method_string().data(), request.method_string().size()),
                    headerValue(request, http::field::connection),
                    headerValue(request, http::field::upgrade),
                    headerValue(request, http::field::sec_websocket_version),
                    headerValue(request, http::field::sec_websocket_key)};
  if (unsigned status = checkHandshake(f); status != 0) {
    const char* text = status == 405 ? "Method Not Allowed" : "Bad Request";
    return answerError(std::move(socket), textError(status, text), request.version(), true);
  }
  std::make_shared<PhoneChannel>(server, std::move(socket))->start(std::string(*f.key));
}

}  // namespace verdalo::server
