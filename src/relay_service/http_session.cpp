// The relay's HTTP session, one per connection, over plain TCP or TLS: reads requests, routes
// them, answers, and keeps the connection for the next request.
#include "relay_service/http_session.h"

#include <chrono>
#include <memory>
#include <optional>

#include "protocol/http_types.h"
#include "protocol/ws_handshake.h"
#include "relay_service/room_query.h"
#include "relay_service/websocket_session.h"
#include "transport/http_exchange.h"
#include "transport/http_exchange_tls.h"
#include "transport/request_checks.h"
#include "transport/web_files.h"

namespace verdalo::relay_service {

namespace beast = boost::beast;
using protocol::HttpResponse;
using protocol::textError;
using transport::AnswerFraming;
using transport::Request;
using transport::WebFile;
using transport::webFileAnswer;
using namespace std::chrono_literals;

namespace {

constexpr auto kRequestTimeout = 30s;  ///< to read one request or wait for the next, and to answer
/// Sizes of one request; nothing here takes a body.
constexpr transport::RequestLimits kRequestLimits{.header = 8 * 1024, .body = 4 * 1024};

/// One HTTP connection: the phone page's files, or the check of a WebSocket request.
template <class Stream>
class HttpSession : public std::enable_shared_from_this<HttpSession<Stream>> {
 public:
  HttpSession(RelayContext& ctx, Stream stream, Refusal refusal, ConnectionSlot slot)
      : ctx_(ctx), stream_(std::move(stream)), refusal_(refusal), slot_(std::move(slot)) {}

  void run() { doRead(); }

 private:
  void doRead() {
    transport::readRequest(stream_, buffer_, kRequestLimits, kRequestTimeout,
                           [self = this->shared_from_this()](beast::error_code ec, Request req) {
                             self->onRead(ec, std::move(req));
                           });
  }

  void onRead(beast::error_code ec, Request req) {
    if (ec) {
      if (auto refusal = transport::unreadableRequestAnswer(ec)) {
        ctx_.metrics.refused(RefusalReason::BadRequest);
        return answer(std::move(*refusal), {});
      }
      return closeLowest(stream_);  // gone, timed out, or nothing more to read
    }
    handle(std::move(req));
  }

  void handle(Request req) {
    const unsigned version = req.version();
    const auto [path, query] =
        splitTarget(std::string_view(req.target().data(), req.target().size()));
    const std::string_view method(req.method_string().data(), req.method_string().size());
    const AnswerFraming closing{version, false, false};
    const AnswerFraming framing{version, req.keep_alive(), method == "HEAD"};
    const PhoneFiles& f = ctx_.files;
    switch (routeRelay(refusal_, path, method)) {
      case RelayRoute::ServerFull:
        ctx_.metrics.refused(RefusalReason::FullNode);
        return answer(textError(503, "server full"), closing);
      case RelayRoute::TooManyNew:
        ctx_.metrics.refused(RefusalReason::Rate);
        return answer(textError(429, "too many new connections from this address"), closing);
      case RelayRoute::WebSocket: return upgrade(std::move(req), query);
      case RelayRoute::PhoneHTML: return answer(webFileAnswer(WebFile::PhoneHTML, f.html), framing);
      case RelayRoute::PhoneCSS: return answer(webFileAnswer(WebFile::PhoneCSS, f.css), framing);
      case RelayRoute::PhoneJS: return answer(webFileAnswer(WebFile::PhoneJS, f.js), framing);
      case RelayRoute::MethodNotAllowed: {
        auto r = textError(405, "Method Not Allowed");
        r.headers.emplace_back("Allow", "GET, HEAD");
        return answer(std::move(r), {version, framing.keepAlive, false});
      }
      case RelayRoute::NotFound: break;
    }
    answer(textError(404, "404 page not found"), framing);
  }

  /// query points into req's target, which moving req leaves where it is.
  void upgrade(Request req, std::string_view query) {
    const AnswerFraming closing{req.version(), false, false};
    RoomQuery rq = parseRoomQuery(query);
    if (rq.status != 0) {
      ctx_.metrics.refused(RefusalReason::BadRequest);
      return answer(textError(rq.status, rq.reason), closing);
    }
    if (unsigned status = protocol::checkHandshake(transport::handshakeFieldsOf(req)); status != 0) {
      ctx_.metrics.refused(RefusalReason::BadRequest);
      return answer(transport::handshakeRefusal(status), closing);
    }
    std::shared_ptr<Room> room;
    if (rq.role == Role::Phone) {
      room = ctx_.rooms.reservePhone(rq.room);
      if (!room) {
        ctx_.metrics.refused(RefusalReason::RoomFull);
        return answer(textError(503, "room full"), closing);
      }
    }
    beast::get_lowest_layer(stream_).expires_never();
    startWebSocketSession(ctx_, std::move(stream_), std::move(rq), std::move(room),
                          std::move(slot_), std::move(req));
  }

  void answer(HttpResponse a, AnswerFraming framing) {
    transport::writeAnswer(stream_, std::move(a), framing, kRequestTimeout,
                           [self = this->shared_from_this(), keepAlive = framing.keepAlive](
                               beast::error_code ec) {
                             if (ec || !keepAlive) return closeLowest(self->stream_);
                             self->doRead();
                           });
  }

  RelayContext& ctx_;
  Stream stream_;
  Refusal refusal_;
  ConnectionSlot slot_;
  beast::flat_buffer buffer_;
};

}  // namespace

void serveConnection(RelayContext& ctx, boost::asio::ip::tcp::socket socket, Refusal refusal,
                     ConnectionSlot slot) {
  std::make_shared<HttpSession<PlainStream>>(ctx, PlainStream(std::move(socket)), refusal,
                                             std::move(slot))
      ->run();
}

void serveHttp(RelayContext& ctx, TlsStream stream, Refusal refusal, ConnectionSlot slot) {
  std::make_shared<HttpSession<TlsStream>>(ctx, std::move(stream), refusal, std::move(slot))->run();
}

}  // namespace verdalo::relay_service
