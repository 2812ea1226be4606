// The connections of the relay: an HTTP session that serves the phone page and checks a
// WebSocket request, and the WebSocket session of a host or a phone. Both are templates over the
// stream (plain TCP or TLS), each running on its own strand.
#include "relay_service/relay_connection.h"

#include <chrono>
#include <deque>
#include <optional>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "protocol/http_types.h"
#include "protocol/ws_handshake.h"
#include "relay_service/room_query.h"

namespace verdalo::relay_service {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;
using Request = http::request<http::string_body>;
using protocol::HttpResponse;
using protocol::fileAnswer;
using protocol::headerValue;
using protocol::textError;
using namespace std::chrono_literals;

namespace {

constexpr auto kRequestTimeout = 30s;       ///< to read one request, or wait for the next one
constexpr auto kTlsHandshakeTimeout = 15s;  ///< to finish the TLS handshake
constexpr auto kUpgradeTimeout = 10s;       ///< to write the 101 answer
constexpr auto kCloseTimeout = 5s;          ///< for a replaced host to answer our close frame
constexpr std::size_t kHeaderLimit = 8 * 1024;  ///< bytes of request line and headers
constexpr std::size_t kBodyLimit = 4 * 1024;    ///< bytes of request body (nothing here takes one)
/// Bytes counted toward the host queue limit for each queued message besides its payload, so a
/// flood of tiny messages is bounded too.
constexpr std::size_t kQueueOverheadBytes = 64;
/// Close code a host gets when a newer host of the same room replaces it (private-use range).
constexpr std::uint16_t kReplacedCloseCode = 4000;

template <class Stream>
void closeLowest(Stream& s) {
  beast::error_code ignored;
  beast::get_lowest_layer(s).socket().shutdown(tcp::socket::shutdown_both, ignored);
  beast::get_lowest_layer(s).socket().close(ignored);
}

}  // namespace

/// One upgraded connection: a host that messages are written to, or a phone that is read from.
template <class Stream>
class RelaySession : public RoomPeer, public std::enable_shared_from_this<RelaySession<Stream>> {
 public:
  RelaySession(RelayContext& ctx, Stream stream, RoomQuery query, std::shared_ptr<Room> phoneRoom,
               ConnectionSlot slot)
      : ctx_(ctx), ws_(std::move(stream)), query_(std::move(query)), room_(std::move(phoneRoom)),
        slot_(std::move(slot)), pingTimer_(ws_.get_executor()), silenceTimer_(ws_.get_executor()),
        closeTimer_(ws_.get_executor()) {}

  void start(Request req) {
    websocket::stream_base::timeout none{};
    none.handshake_timeout = websocket::stream_base::none();
    none.idle_timeout = websocket::stream_base::none();
    none.keep_alive_pings = false;
    ws_.set_option(none);
    ws_.read_message_max(ctx_.options.maxMessage);
    ws_.auto_fragment(false);
    beast::get_lowest_layer(ws_).expires_after(kUpgradeTimeout);
    // A host takes the room before its 101 answer goes out, so a phone message sent as soon as
    // the host sees the answer already finds it; what comes meanwhile waits in its queue.
    if (isHost()) room_ = ctx_.rooms.hostJoined(query_.room, this->shared_from_this());
    ws_.async_accept(req, [self = this->shared_from_this()](beast::error_code ec) {
      self->onAccept(ec);
    });
  }

  /// Runs at once on the calling thread when this host's strand is free, as it mostly is: the
  /// message then goes out from the phone's read handler without waking another thread. When
  /// the strand is busy, the message waits in it behind what came before, so order holds.
  void deliver(std::shared_ptr<const RelayMessage> message) override {
    net::dispatch(ws_.get_executor(), [self = this->shared_from_this(), m = std::move(message)] {
      self->enqueue(std::move(m));
    });
  }

  void replaced() override {
    net::post(ws_.get_executor(), [self = this->shared_from_this()] { self->closeReplaced(); });
  }

 private:
  bool isHost() const { return query_.role == Role::Host; }

  void onAccept(beast::error_code ec) {
    if (ec) return finish("left");
    accepted_ = true;
    beast::get_lowest_layer(ws_).expires_never();
    // Any frame at all, control frames included, shows the peer is alive.
    ws_.control_callback([this](websocket::frame_type, beast::string_view) { heard(); });
    heard();
    if (!isHost()) {
      joined_ = true;
      ctx_.rooms.phoneJoined(room_);  // the host hears of the phone before any of its messages
    }
    armSilence();
    schedulePing();
    doRead();
    if (replacedEarly_) return closeReplaced();
    if (!queue_.empty()) doWrite();
  }

  void heard() { lastHeard_ = Clock::now(); }

  void doRead() {
    ws_.async_read(buffer_, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
      self->onRead(ec);
    });
  }

  void onRead(beast::error_code ec) {
    if (ec) return finish("left");
    heard();
    if (!isHost()) {
      auto m = std::make_shared<RelayMessage>();
      m->payload = beast::buffers_to_string(buffer_.data());
      m->binary = ws_.got_binary();
      ctx_.rooms.forward(room_, std::move(m));  // dropped while the room has no host
    }
    // A host's own data messages have nowhere to go and are ignored.
    buffer_.consume(buffer_.size());
    doRead();
  }

  /// Host side: queue one message; a host whose queue outgrows the limit is dropped.
  void enqueue(std::shared_ptr<const RelayMessage> m) {
    if (ended_ || closing_) return;
    queuedBytes_ += m->payload.size() + kQueueOverheadBytes;
    queue_.push_back(std::move(m));
    // One message, however large, may always wait; more may not pass the limit together.
    if (queue_.size() > 1 && queuedBytes_ > ctx_.options.maxHostQueue) {
      return finish("dropped: not reading");
    }
    if (accepted_ && !writing_) doWrite();
  }

  void doWrite() {
    writing_ = true;
    const auto& m = queue_.front();
    ws_.binary(m->binary);
    ws_.async_write(net::buffer(m->payload),
                    [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                      self->onWrite(ec);
                    });
  }

  void onWrite(beast::error_code ec) {
    writing_ = false;
    queuedBytes_ -= queue_.front()->payload.size() + kQueueOverheadBytes;
    queue_.pop_front();
    if (ec) return finish("left");
    if (!queue_.empty() && !ended_ && !closing_) doWrite();
  }

  void schedulePing() {
    pingTimer_.expires_after(ctx_.options.pingPeriod);
    pingTimer_.async_wait([self = this->shared_from_this()](beast::error_code ec) {
      if (ec || self->ended_) return;
      self->sendKeepAlive();
      self->schedulePing();
    });
  }

  /// A ping to every peer; a host also gets an unsolicited pong, since a host that sends no
  /// pings of its own keeps its link only while pongs arrive.
  void sendKeepAlive() {
    if (controlBusy_ || closing_) return;  // the last one is still unwritten: silence decides
    controlBusy_ = true;
    ws_.async_ping({}, [self = this->shared_from_this()](beast::error_code ec) {
      if (ec || !self->isHost() || self->closing_ || self->ended_) {
        self->controlBusy_ = false;
        return;
      }
      self->ws_.async_pong({}, [self](beast::error_code) { self->controlBusy_ = false; });
    });
  }

  void armSilence() {
    silenceTimer_.expires_at(lastHeard_ + ctx_.options.silenceTimeout);
    silenceTimer_.async_wait([self = this->shared_from_this()](beast::error_code ec) {
      if (ec || self->ended_) return;
      if (Clock::now() - self->lastHeard_ >= self->ctx_.options.silenceTimeout) {
        return self->finish("dropped: silent");
      }
      self->armSilence();
    });
  }

  /// A newer host took the room: a close frame, or the bare transport when one cannot be sent.
  void closeReplaced() {
    if (ended_ || closing_) return;
    if (!accepted_) {
      replacedEarly_ = true;  // closed as soon as the upgrade is through
      return;
    }
    closing_ = true;
    if (controlBusy_) return finish("replaced");
    closeTimer_.expires_after(kCloseTimeout);
    closeTimer_.async_wait([self = this->shared_from_this()](beast::error_code ec) {
      if (!ec) self->finish("replaced");
    });
    websocket::close_reason why;
    why.code = kReplacedCloseCode;
    why.reason = "replaced";
    ws_.async_close(why,
                    [self = this->shared_from_this()](beast::error_code) {
                      // The read loop ends when the answering close frame (or nothing) arrives.
                    });
  }

  /// The connection has ended: leave the room, stop the timers, close the socket.
  void finish(std::string_view how) {
    if (ended_) return;
    ended_ = true;
    if (isHost()) {
      ctx_.rooms.hostLeft(room_, this, how);
    } else {
      ctx_.rooms.phoneLeft(room_, joined_);
    }
    // Messages not yet written are let go; the one being written stays until its write ends.
    if (queue_.size() > 1) queue_.erase(queue_.begin() + 1, queue_.end());
    pingTimer_.cancel();
    silenceTimer_.cancel();
    closeTimer_.cancel();
    closeLowest(ws_);
  }

  RelayContext& ctx_;
  websocket::stream<Stream> ws_;
  const RoomQuery query_;
  std::shared_ptr<Room> room_;
  ConnectionSlot slot_;
  net::steady_timer pingTimer_;
  net::steady_timer silenceTimer_;
  net::steady_timer closeTimer_;
  beast::flat_buffer buffer_;
  std::deque<std::shared_ptr<const RelayMessage>> queue_;
  std::size_t queuedBytes_ = 0;
  Clock::time_point lastHeard_;
  bool accepted_ = false;
  bool replacedEarly_ = false;
  bool writing_ = false;
  bool controlBusy_ = false;
  bool closing_ = false;
  bool joined_ = false;
  bool ended_ = false;
};

/// One HTTP connection: the phone page's files, or the check of a WebSocket request.
template <class Stream>
class HttpSession : public std::enable_shared_from_this<HttpSession<Stream>> {
 public:
  HttpSession(RelayContext& ctx, Stream stream, Refusal refusal, ConnectionSlot slot)
      : ctx_(ctx), stream_(std::move(stream)), refusal_(refusal), slot_(std::move(slot)) {}

  void run() { doRead(); }

 private:
  void doRead() {
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    parser_->body_limit(kBodyLimit);
    beast::get_lowest_layer(stream_).expires_after(kRequestTimeout);
    http::async_read(stream_, buffer_, *parser_,
                     [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                       self->onRead(ec);
                     });
  }

  void onRead(beast::error_code ec) {
    if (ec == http::error::header_limit) {
      return answer(textError(431, "Request Header Fields Too Large"), false, false, 11);
    }
    if (ec == http::error::body_limit) {
      return answer(textError(413, "Request Entity Too Large"), false, false, 11);
    }
    if (ec == http::error::bad_method || ec == http::error::bad_target ||
        ec == http::error::bad_version || ec == http::error::bad_field ||
        ec == http::error::bad_value || ec == http::error::bad_line_ending ||
        ec == http::error::bad_content_length || ec == http::error::bad_transfer_encoding ||
        ec == http::error::bad_chunk || ec == http::error::bad_chunk_extension ||
        ec == http::error::bad_obs_fold) {
      return answer(textError(400, "Bad Request"), false, false, 11);
    }
    if (ec) return closeLowest(stream_);  // gone, timed out, or nothing more to read
    handle(parser_->release());
  }

  void handle(Request req) {
    const unsigned version = req.version();
    if (refusal_ == Refusal::ServerFull) {
      return answer(textError(503, "server full"), false, false, version);
    }
    if (refusal_ == Refusal::TooManyNew) {
      return answer(textError(429, "too many new connections from this address"), false, false,
                    version);
    }
    const std::string_view target(req.target().data(), req.target().size());
    const auto q = target.find('?');
    const std::string_view path = target.substr(0, q);
    const std::string_view query =
        q == std::string_view::npos ? std::string_view() : target.substr(q + 1);
    if (path == "/ws") return upgrade(std::move(req), query);

    const PhoneFiles& f = ctx_.files;
    std::optional<HttpResponse> file;
    if (path == "/phone/") file = fileAnswer(f.html, "text/html; charset=utf-8", true);
    if (path == "/phone/style.css") file = fileAnswer(f.css, "text/css; charset=utf-8", false);
    if (path == "/phone/app.js") file = fileAnswer(f.js, "text/javascript; charset=utf-8", false);
    const bool head = req.method() == http::verb::head;
    const bool keepAlive = req.keep_alive();
    if (!file) return answer(textError(404, "404 page not found"), keepAlive, head, version);
    if (req.method() != http::verb::get && !head) {
      auto r = textError(405, "Method Not Allowed");
      r.headers.emplace_back("Allow", "GET, HEAD");
      return answer(std::move(r), keepAlive, false, version);
    }
    answer(std::move(*file), keepAlive, head, version);
  }

  void upgrade(Request req, std::string_view query) {
    const unsigned version = req.version();
    RoomQuery rq = parseRoomQuery(query);
    if (rq.status != 0) return answer(textError(rq.status, rq.reason), false, false, version);
    protocol::HandshakeFields hf{
        std::string_view(req.method_string().data(), req.method_string().size()),
        headerValue(req, http::field::connection), headerValue(req, http::field::upgrade),
        headerValue(req, http::field::sec_websocket_version),
        headerValue(req, http::field::sec_websocket_key)};
    if (unsigned status = protocol::checkHandshake(hf); status != 0) {
      auto r = textError(status, status == 405 ? "Method Not Allowed" : "Bad Request");
      r.headers.emplace_back("Sec-WebSocket-Version", "13");
      return answer(std::move(r), false, false, version);
    }
    std::shared_ptr<Room> room;
    if (rq.role == Role::Phone) {
      room = ctx_.rooms.reservePhone(rq.room);
      if (!room) return answer(textError(503, "room full"), false, false, version);
    }
    beast::get_lowest_layer(stream_).expires_never();
    std::make_shared<RelaySession<Stream>>(ctx_, std::move(stream_), std::move(rq), std::move(room),
                                           std::move(slot_))
        ->start(std::move(req));
  }

  void answer(HttpResponse a, bool keepAlive, bool head, unsigned version) {
    auto res = std::make_shared<http::response<http::string_body>>(
        static_cast<http::status>(a.status), version);
    for (auto& [name, value] : a.headers) res->set(name, value);
    res->keep_alive(keepAlive);
    res->body() = std::move(a.body);
    res->prepare_payload();
    if (head) res->body().clear();  // the length stays that of the full answer
    http::async_write(stream_, *res,
                      [self = this->shared_from_this(), res, keepAlive](beast::error_code ec,
                                                                         std::size_t) {
                        if (ec || !keepAlive) return closeLowest(self->stream_);
                        self->doRead();
                      });
  }

  RelayContext& ctx_;
  Stream stream_;
  Refusal refusal_;
  ConnectionSlot slot_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
};

void serveConnection(RelayContext& ctx, tcp::socket socket, Refusal refusal, ConnectionSlot slot) {
  std::make_shared<HttpSession<beast::tcp_stream>>(ctx, beast::tcp_stream(std::move(socket)),
                                                   refusal, std::move(slot))
      ->run();
}

void serveTlsConnection(RelayContext& ctx, ssl::context& tls, tcp::socket socket, Refusal refusal,
                        ConnectionSlot slot) {
  using TlsStream = beast::ssl_stream<beast::tcp_stream>;
  auto stream = std::make_shared<TlsStream>(beast::tcp_stream(std::move(socket)), tls);
  beast::get_lowest_layer(*stream).expires_after(kTlsHandshakeTimeout);
  auto owned = std::make_shared<ConnectionSlot>(std::move(slot));
  stream->async_handshake(
      ssl::stream_base::server, [&ctx, stream, refusal, owned](beast::error_code ec) {
        if (ec) return closeLowest(*stream);
        std::make_shared<HttpSession<TlsStream>>(ctx, std::move(*stream), refusal,
                                                 std::move(*owned))
            ->run();
      });
}

}  // namespace verdalo::relay_service
