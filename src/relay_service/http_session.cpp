// The relay's HTTP session, one per connection, over plain TCP or TLS: reads requests, routes
// them, answers, and keeps the connection for the next request.
#include "relay_service/http_session.h"

#include <chrono>
#include <memory>
#include <optional>

#include "protocol/http_types.h"
#include "protocol/ws_handshake.h"
#include "relay_service/peer_address.h"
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

/// To read one request or wait for the next, and to answer: short, so that a peer that trickles
/// its request holds a connection only briefly.
constexpr auto kRequestTimeout = 5s;
/// How long a client refused because the node or a room is full is told to wait.
constexpr auto kFullRetry = 10s;

/// An answer with a Retry-After header of after, rounded up to whole seconds (at least 1).
HttpResponse withRetryAfter(HttpResponse r, std::chrono::steady_clock::duration after) {
  auto seconds = std::chrono::ceil<std::chrono::seconds>(after).count();
  if (seconds < 1) seconds = 1;
  r.headers.emplace_back("Retry-After", std::to_string(seconds));
  return r;
}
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
        return answer(std::move(*refusal), {});
      }
      return closeLowest(stream_);  // gone, timed out, or nothing more to read
    }
    handle(std::move(req));
  }

  /// Behind a trusted proxy each request names its client; the per-address rules are applied
  /// to that client when it differs from the one this connection is counted against.
  void admitForwardedClient(const Request& req) {
    if (!ctx_.admission.trustedProxy(slot_.peer)) return;
    auto field = req.find("X-Forwarded-For");
    const std::string_view forwarded =
        field == req.end() ? std::string_view() : std::string_view(field->value().data(), field->value().size());
    std::string client = clientAddress(slot_.peer, forwarded, ctx_.admission.trusted());
    if (slot_.address.held() && addressKey(client) == slot_.address.key() && refusal_ == Refusal::None) {
      return;
    }
    slot_.address = AddressSlot();
    slot_.client = std::move(client);
    if (refusal_ == Refusal::ServerFull) return;
    refusal_ = ctx_.admission.admit(slot_.client, std::chrono::steady_clock::now(), slot_.address,
                                    slot_.retryAfter);
  }

  void handle(Request req) {
    admitForwardedClient(req);
    const unsigned version = req.version();
    const auto [path, query] =
        splitTarget(std::string_view(req.target().data(), req.target().size()));
    const std::string_view method(req.method_string().data(), req.method_string().size());
    const AnswerFraming closing{version, false, false};
    const AnswerFraming framing{version, req.keep_alive(), method == "HEAD"};
    const PhoneFiles& f = ctx_.files;
    switch (routeRelay(refusal_, path, method)) {
      case RelayRoute::ServerFull:
        ctx_.refusals.refuse(RefusalReason::FullNode, slot_.client);
        return answer(withRetryAfter(textError(503, "server full"), kFullRetry), closing);
      case RelayRoute::TooManyNew:
        ctx_.refusals.refuse(RefusalReason::Rate, slot_.client);
        return answer(withRetryAfter(textError(429, "too many new connections from this address"),
                                     slot_.retryAfter),
                      closing);
      case RelayRoute::AddressCap:
        ctx_.refusals.refuse(RefusalReason::AddressCap, slot_.client);
        return answer(withRetryAfter(textError(429, "too many connections from this address"),
                                     slot_.retryAfter),
                      closing);
      case RelayRoute::Cooling:
        // Counted only: the line that the cooling began was written when it began.
        ctx_.refusals.refuse(RefusalReason::GuessBudget, slot_.client, {}, {}, false);
        return answer(withRetryAfter(textError(429, "too many unknown room codes from this address"),
                                     slot_.retryAfter),
                      closing);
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
    const unsigned version = req.version();
    const AnswerFraming closing{version, false, false};
    RoomQuery rq = parseRoomQuery(query);
    if (rq.status != 0) {
      ctx_.refusals.refuse(RefusalReason::BadRequest, slot_.client, {}, "query");
      return answer(textError(rq.status, rq.reason), closing);
    }
    if (unsigned status = protocol::checkHandshake(transport::handshakeFieldsOf(req)); status != 0) {
      ctx_.refusals.refuse(RefusalReason::BadRequest, slot_.client, {}, "handshake");
      return answer(transport::handshakeRefusal(status), closing);
    }
    const auto now = std::chrono::steady_clock::now();
    std::shared_ptr<Room> room;
    if (rq.role == Role::Phone) {
      PhonePlace place = ctx_.rooms.reservePhone(rq.room);
      switch (place.outcome) {
        case PhonePlace::Outcome::Reserved: room = std::move(place.room); break;
        case PhonePlace::Outcome::Full:
          ctx_.refusals.refuse(RefusalReason::RoomFull, slot_.client, rq.room);
          return answer(withRetryAfter(textError(503, "room full"), kFullRetry), closing);
        case PhonePlace::Outcome::NoHost: return refuseUnknownRoom(rq.room, now, version);
      }
    } else if (ctx_.rooms.liveHost(rq.room, now)) {
      // The room's host is alive and keeps it; it has just been probed, so a host whose link
      // died unnoticed is gone by this one's next attempt.
      ctx_.refusals.refuse(RefusalReason::Takeover, slot_.client, rq.room);
      return answer(textError(409, "room has a live host"), closing);
    }
    beast::get_lowest_layer(stream_).expires_never();
    startWebSocketSession(ctx_, std::move(stream_), std::move(rq), std::move(room),
                          std::move(slot_), std::move(req));
  }

  /// A phone asked for a room without a host: 404, counted against the address's guess budget;
  /// the request that passes the budget starts the address's cooling and gets 429.
  void refuseUnknownRoom(const std::string& code, std::chrono::steady_clock::time_point now,
                         unsigned version) {
    const AnswerFraming closing{version, false, false};
    const auto verdict = ctx_.admission.guesses.unknownCode(addressKey(slot_.client), code, now);
    if (verdict == GuessBudget::Verdict::NowCooling) {
      ctx_.refusals.refuse(RefusalReason::GuessBudget, slot_.client, {}, "cooling");
      return answer(withRetryAfter(textError(429, "too many unknown room codes from this address"),
                                   ctx_.options.guessCooling),
                    closing);
    }
    ctx_.refusals.refuse(RefusalReason::NoHost, slot_.client, code);
    answer(textError(404, "no host in this room"), closing);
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
