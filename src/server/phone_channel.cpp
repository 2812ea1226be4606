// The phone control channel: token check, handshake answers, upgrade, and the session that
// reads control messages, keeps the phone alive with pings and replaces an older phone.
#include "server/phone_channel.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>

#include "pairing/credentials.h"
#include "protocol/http_types.h"
#include "protocol/request_target.h"
#include "protocol/ws_handshake.h"
#include "server/muted_handshake_stream.h"
#include "server/server.h"
#include "transport/http_exchange.h"
#include "transport/keep_alive.h"
#include "transport/request_checks.h"
#include "transport/websocket_keep_alive.h"
#include "transport/websocket_options.h"

namespace verdalo::server {

using protocol::HttpResponse;
using protocol::firstQueryValue;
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

using transport::Request;

/// Close code and wait of a channel that a newer phone replaced: the page shows a take-back
/// control instead of reconnecting on this code.
constexpr auto kCloseReplaced = static_cast<websocket::close_code>(4001);
constexpr std::chrono::milliseconds kReplacedGrace{1000};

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
void answerError(tcp::socket socket, HttpResponse answer, unsigned version,
                 std::chrono::milliseconds writeDeadline) {
  auto stream = std::make_shared<beast::tcp_stream>(std::move(socket));
  transport::writeAnswer(*stream, std::move(answer), {version, false, false}, writeDeadline,
                         [stream](beast::error_code) {
                           beast::error_code ec;
                           stream->socket().shutdown(tcp::socket::shutdown_send, ec);
                           stream->socket().close(ec);
                         });
}

}  // namespace

/// One accepted phone connection.
class PhoneChannel : public ControlConnection, public std::enable_shared_from_this<PhoneChannel> {
 public:
  PhoneChannel(Server& server, tcp::socket socket) : server_(server), ws_(std::move(socket)) {}

  /// Becomes the current phone, answers 101 for a handshake that passed the checks, then
  /// opens the WebSocket layer. A phone whose token was replaced meanwhile is closed unanswered.
  void start(std::string key, const std::string& token) {
    transport::applySessionOptions(ws_);
    std::weak_ptr<PhoneChannel> weak = shared_from_this();
    // The read deadline passing ends the channel, from the upgrade on: its read (or its answer
    // write) fails once the transport is closed.
    keepAlive_ = transport::KeepAlive::make(ws_.get_executor(), server_.Options(), [weak] {
      if (auto self = weak.lock()) self->closeSocket();
    });
    transport::watchPongs(ws_, keepAlive_);
    keepAlive_->moveReadDeadline();
    // Current before the 101 leaves: a phone that connects once this answer has arrived is
    // attached after us and replaces us, however the two upgrades are scheduled from here on.
    if (!server_.attachPhone(shared_from_this(), token)) return closeSocket();
    auto res = switchingAnswer(key);
    http::async_write(ws_.next_layer().next_layer(), *res,
                      [self = shared_from_this(), res, key](beast::error_code ec, std::size_t) {
                        if (ec || self->replaced_) return self->finish();
                        // Beast's own answer goes to the muted stream and is dropped.
                        self->ws_.async_accept(handshakeForBeast(key),
                                               [self](beast::error_code ec) { self->onAccept(ec); });
                      });
  }

  /// The strand that runs this channel.
  auto executor() { return ws_.get_executor(); }

  /// Closes the transport without a close frame; from now on none of its messages is
  /// dispatched. Safe from any thread.
  void closeTransport() override {
    replaced_ = true;
    net::post(ws_.get_executor(), [self = shared_from_this()] { self->closeSocket(); });
  }

  /// This channel has been replaced by a newer phone: from now on none of its messages is
  /// dispatched; an open channel says so with a close frame (4001 "replaced") before its
  /// transport is closed, so the phone page knows not to take the PC back by itself. Safe from
  /// any thread.
  void closeReplaced() override {
    replaced_ = true;
    net::post(ws_.get_executor(), [self = shared_from_this()] { self->sayReplaced(); });
  }

 private:
  void onAccept(beast::error_code ec) {
    // A channel replaced while upgrading ends here, with its buttons released like any other.
    if (ec || replaced_) return finish();
    ws_.next_layer().unmute();
    open_ = true;
    transport::startPings(*keepAlive_, ws_, weak_from_this());
    doRead();
  }

  /// Sends the close frame of a replaced channel, then closes the transport once the phone has
  /// answered it or after kReplacedGrace, whichever comes first. Before the upgrade has
  /// completed there is no WebSocket to speak on, and the transport is closed at once.
  void sayReplaced() {
    if (!open_) return closeSocket();
    if (closing_) return;
    closing_ = true;
    graceTimer_.expires_after(kReplacedGrace);
    graceTimer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (!ec) self->closeSocket();
    });
    ws_.async_close(websocket::close_reason(kCloseReplaced, "replaced"),
                    [self = shared_from_this()](beast::error_code) { self->closeSocket(); });
  }

  void doRead() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->onRead(ec);
    });
  }

  void onRead(beast::error_code ec) {
    if (ec) return finish();
    // Messages that a replaced channel had already received are dropped: once a newer phone
    // is current, only its messages move the pointer. The read goes on, so the phone's answer
    // to our close frame ends it.
    if (replaced_) {
      buffer_.consume(buffer_.size());
      return doRead();
    }
    std::string payload = beast::buffers_to_string(buffer_.data());
    buffer_.consume(buffer_.size());
    server_.dispatch(payload);
    doRead();
  }

  /// The channel has ended: release both buttons, clear our traces, close, stop the timers.
  void finish() {
    server_.detachPhone(this);
    closeSocket();
  }

  /// Closes the transport; the keep-alive stops with it.
  void closeSocket() {
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
    graceTimer_.cancel();
    if (keepAlive_) keepAlive_->stop();
  }

  Server& server_;
  websocket::stream<MutedHandshakeStream> ws_;
  std::shared_ptr<transport::KeepAlive> keepAlive_;
  beast::flat_buffer buffer_;
  net::steady_timer graceTimer_{ws_.get_executor()};  ///< bounds the wait for the close answer
  std::atomic<bool> replaced_{false};  ///< set by the newer phone's strand, read on ours
  bool open_ = false;                  ///< the upgrade completed (our strand)
  bool closing_ = false;               ///< our close frame is on its way (our strand)
};

void handleWS(Server& server, tcp::socket socket, Request request, beast::flat_buffer) {
  // The query is taken raw from behind the first '?', so an absolute-form target
  // (GET http://host/ws?k=...) is checked like an origin-form one.
  const std::string_view target(request.target().data(), request.target().size());
  const std::string query(protocol::splitTarget(target).query);
  const std::string token = server.Token();
  if (!constantTimeEquals(firstQueryValue(query, "k"), token)) {
    return answerError(std::move(socket), textError(403, "bad token"), request.version(),
                       server.Options().requestTimeout);
  }
  HandshakeFields f = transport::handshakeFieldsOf(request);
  if (unsigned status = checkHandshake(f); status != 0) {
    return answerError(std::move(socket), transport::handshakeRefusal(status), request.version(),
                       server.Options().requestTimeout);
  }
  // The channel's own strand runs its start, so a takeover posted to it comes after.
  auto channel = std::make_shared<PhoneChannel>(server, std::move(socket));
  net::dispatch(channel->executor(), [channel, key = std::string(*f.key), token]() mutable {
    channel->start(std::move(key), token);
  });
}

}  // namespace verdalo::server
