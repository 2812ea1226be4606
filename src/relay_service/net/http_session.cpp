// The relay's HTTP side, one router per connection, over plain TCP or TLS.
#include "protocol/request_target.h"
#include "relay_service/net/http_session.h"

#include <chrono>
#include <memory>
#include <optional>

#include <boost/asio/ssl.hpp>
#include <boost/beast/ssl.hpp>

#include "protocol/http_types.h"
#include "protocol/ws_handshake.h"
#include "relay_service/net/tls_certificates.h"
#include "relay_service/net/websocket_session.h"
#include "relay_service/rules/peer_address.h"
#include "relay_service/rules/relay_routing.h"
#include "relay_service/rules/room_query.h"
#include "transport/http_connection.h"
#include "transport/request_checks.h"
#include "transport/web_files.h"

namespace verdalo::relay_service {

namespace beast = boost::beast;
using protocol::HttpResponse;
using protocol::textError;
using transport::ConnectionParts;
using transport::Reply;
using transport::Request;
using transport::WebFile;
using transport::webFileAnswer;
using namespace std::chrono_literals;

namespace {

/// To read one request or wait for the next, and to answer: short, so that a peer that trickles
/// its request holds a connection only briefly.
constexpr auto kRequestTimeout = 5s;
/// Sizes of one request; nothing here takes a body.
constexpr transport::RequestLimits kRequestLimits{.header = 8 * 1024, .body = 4 * 1024};
/// To finish the TLS handshake: short, so that a peer that stalls it holds a connection only briefly.
constexpr auto kTlsHandshakeTimeout = 5s;

/// The relay's answers to the requests of one connection.
template <class Stream>
class RelayRouter {
 public:
  RelayRouter(RelayContext& ctx, std::optional<RefusalReason> refusal, ConnectionSlot slot)
      : ctx_(ctx), refusal_(refusal), slot_(std::move(slot)) {}

  std::optional<Reply> route(Request&& req, ConnectionParts<Stream> parts) {
    admitForwardedClient(req);
    const auto [path, query] = protocol::splitTarget(std::string_view(req.target().data(), req.target().size()));
    const std::string_view method(req.method_string().data(), req.method_string().size());
    const transport::AnswerFraming framing = transport::framingFor(req);
    const PhoneFiles& f = ctx_.files;
    switch (routeRelay(refusal_.has_value(), path, method)) {
      case RelayRoute::Refused:
        // Cooling is counted only: its line was written when it began.
        return refuse(req, *refusal_, {}, {}, slot_.retryAfter, *refusal_ != RefusalReason::GuessBudget);
      case RelayRoute::WebSocket: return upgrade(std::move(req), query, parts);
      case RelayRoute::PhoneHTML: return Reply{webFileAnswer(WebFile::PhoneHTML, f.html), framing};
      case RelayRoute::PhoneCSS: return Reply{webFileAnswer(WebFile::PhoneCSS, f.css), framing};
      case RelayRoute::PhoneJS: return Reply{webFileAnswer(WebFile::PhoneJS, f.js), framing};
      case RelayRoute::MethodNotAllowed:
        return Reply{transport::methodNotAllowed(), {req.version(), framing.keepAlive, false}};
      case RelayRoute::NotFound: break;
    }
    return Reply{textError(404, "404 page not found"), framing};
  }

 private:
  /// Counts and logs a refusal and gives its answer from the refusal table (or own, the failed
  /// check's answer); the connection is closed after it.
  Reply refuse(const Request& req, RefusalReason reason, std::string_view room = {},
               std::string_view detail = {}, std::chrono::steady_clock::duration ruleRetry = {},
               bool log = true, std::optional<HttpResponse> own = std::nullopt) {
    ctx_.refusals.refuse(reason, slot_.client, room, detail, log);
    return Reply{own ? std::move(*own) : refusalAnswer(reason, ruleRetry), transport::closingFor(req)};
  }

  /// Behind a trusted proxy each request names its client; the per-address rules are applied
  /// to that client when it differs from the one this connection is counted against.
  void admitForwardedClient(const Request& req) {
    if (!ctx_.admission.trustedProxy(slot_.peer)) return;
    auto field = req.find("X-Forwarded-For");
    const std::string_view forwarded =
        field == req.end() ? std::string_view() : std::string_view(field->value().data(), field->value().size());
    std::string client = clientAddress(slot_.peer, forwarded, ctx_.admission.trusted());
    if (slot_.address.held() && addressKey(client) == slot_.address.key() && !refusal_) return;
    slot_.address = AddressSlot();
    slot_.client = std::move(client);
    if (refusal_ == RefusalReason::FullNode) return;
    refusal_ = ctx_.admission.admit(slot_.client, std::chrono::steady_clock::now(), slot_.address,
                                    slot_.retryAfter);
  }

  /// query points into req's target, which moving req leaves where it is.
  std::optional<Reply> upgrade(Request req, std::string_view query, ConnectionParts<Stream> parts) {
    RoomQuery rq = parseRoomQuery(query);
    if (rq.status != 0) {
      return refuse(req, RefusalReason::BadRequest, {}, "query", {}, true, textError(rq.status, rq.reason));
    }
    if (unsigned status = protocol::checkHandshake(transport::handshakeFieldsOf(req)); status != 0) {
      return refuse(req, RefusalReason::BadRequest, {}, "handshake", {}, true,
                    transport::handshakeRefusal(status));
    }
    const auto now = std::chrono::steady_clock::now();
    std::shared_ptr<Room> room;
    if (rq.role == Role::Phone) {
      PhonePlace place = ctx_.rooms.reservePhone(rq.room);
      switch (place.outcome) {
        case PhonePlace::Outcome::Reserved: room = std::move(place.room); break;
        case PhonePlace::Outcome::Full: return refuse(req, RefusalReason::RoomFull, rq.room);
        case PhonePlace::Outcome::NoHost: return refuseUnknownRoom(req, rq.room, now);
      }
    } else if (ctx_.rooms.liveHost(rq.room, now)) {
      // The room's host is alive and keeps it; it has just been probed, so a host whose link
      // died unnoticed is gone by this one's next attempt.
      return refuse(req, RefusalReason::Takeover, rq.room);
    }
    beast::get_lowest_layer(parts.stream).expires_never();
    startWebSocketSession(ctx_, std::move(parts.stream), std::move(rq), std::move(room),
                          std::move(slot_), std::move(req));
    return std::nullopt;
  }

  /// A phone asked for a room without a host: 404, counted against the address's guess budget;
  /// the request that passes the budget starts the address's cooling and gets 429.
  Reply refuseUnknownRoom(const Request& req, const std::string& code,
                          std::chrono::steady_clock::time_point now) {
    const auto verdict = ctx_.admission.guesses.unknownCode(addressKey(slot_.client), code, now);
    if (verdict == GuessBudget::Verdict::NowCooling) {
      return refuse(req, RefusalReason::GuessBudget, {}, "cooling", ctx_.options.guessCooling);
    }
    return refuse(req, RefusalReason::NoHost, code);
  }

  RelayContext& ctx_;
  std::optional<RefusalReason> refusal_;
  ConnectionSlot slot_;
};

template <class Stream>
void serve(RelayContext& ctx, Stream stream, std::optional<RefusalReason> refusal, ConnectionSlot slot) {
  transport::serveHttp(std::move(stream), RelayRouter<Stream>(ctx, refusal, std::move(slot)),
                       kRequestLimits, kRequestTimeout);
}

/// Serves one connection over TLS (https and wss): the handshake within its time limit, then
/// the HTTP connection; a failed handshake closes the connection.
void serveTlsConnection(RelayContext& ctx, boost::asio::ssl::context& tls,
                        boost::asio::ip::tcp::socket socket, std::optional<RefusalReason> refusal,
                        ConnectionSlot slot) {
  auto stream = std::make_shared<TlsStream>(PlainStream(std::move(socket)), tls);
  beast::get_lowest_layer(*stream).expires_after(kTlsHandshakeTimeout);
  auto owned = std::make_shared<ConnectionSlot>(std::move(slot));
  stream->async_handshake(boost::asio::ssl::stream_base::server,
                          [&ctx, stream, refusal, owned](beast::error_code ec) {
                            if (ec) {
                              ctx.metrics.tlsHandshakeFailures.add();
                              return transport::closeLowest(*stream);
                            }
                            serve(ctx, std::move(*stream), refusal, std::move(*owned));
                          });
}

}  // namespace

void acceptConnection(RelayContext& ctx, const TlsCertificates* tls, transport::AcceptedConnection c) {
  boost::system::error_code ec;
  c.socket.set_option(boost::asio::ip::tcp::no_delay(true), ec);
  ctx.metrics.acceptedConnections.add();
  ConnectionSlot slot;
  slot.peer = slot.client = c.peer;
  slot.ticket = std::move(c.ticket);
  std::optional<RefusalReason> refusal;
  if (c.overCap) {
    refusal = RefusalReason::FullNode;
  } else if (!c.peer.empty() && !ctx.admission.trustedProxy(c.peer)) {
    // A trusted proxy's connections are admitted per request, for the client it names.
    refusal = ctx.admission.admit(slot.client, std::chrono::steady_clock::now(), slot.address,
                                  slot.retryAfter);
  }
  if (tls) {
    // The handshake's stream holds its own reference to the context's certificate, so a reload
    // while it runs changes nothing for it.
    serveTlsConnection(ctx, *tls->current(), std::move(c.socket), refusal, std::move(slot));
  } else {
    serveConnection(ctx, std::move(c.socket), refusal, std::move(slot));
  }
}

void serveConnection(RelayContext& ctx, boost::asio::ip::tcp::socket socket,
                     std::optional<RefusalReason> refusal, ConnectionSlot slot) {
  serve(ctx, PlainStream(std::move(socket)), refusal, std::move(slot));
}

}  // namespace verdalo::relay_service
