// The relay's HTTP side, one router per connection, over plain TCP or TLS.
#include "protocol/request_target.h"
#include "relay_service/net/http_session.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <optional>

#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/ssl.hpp>

#include "protocol/http_types.h"
#include "protocol/relay_host.h"
#include "protocol/ws_handshake.h"
#include "relay_service/net/tls_certificates.h"
#include "relay_service/net/websocket_session.h"
#include "relay_service/rules/host_secret.h"
#include "relay_service/rules/origin_rule.h"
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
/// A connection refused at accept waits at most this long for the first bytes of its request
/// (so that its answer is not lost to a reset), then gets its answer, written within as long.
constexpr auto kRefusalGrace = 1s;
/// Bytes of a refused connection's request read and thrown away before its answer.
constexpr std::size_t kRefusalDrain = 16 * 1024;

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
    if (!originAllowed(rq.role, protocol::headerValue(req, "Origin"), headerOf(req, "Host"),
                       ctx_.options.publicOrigin)) {
      return refuse(req, RefusalReason::Origin, rq.room, rq.role == Role::Host ? "host" : "phone");
    }
    // Every distinct code counts, for a host as for a phone and whether its room is live or
    // not: past the budget every answer is the same 429, so none tells a live code.
    if (ctx_.admission.guesses.asked(addressKey(slot_.client), rq.room, now) == GuessBudget::Verdict::NowCooling) {
      return refuse(req, RefusalReason::GuessBudget, {}, "cooling", ctx_.options.guessCooling);
    }
    std::shared_ptr<Room> room;
    std::string secretHash;
    bool onePhone = false;
    if (rq.role == Role::Phone) {
      PhonePlace place = ctx_.rooms.reservePhone(rq.room);
      switch (place.outcome) {
        case PhonePlace::Outcome::Reserved: room = std::move(place.room); break;
        case PhonePlace::Outcome::Full: return refuse(req, RefusalReason::RoomFull, rq.room);
        case PhonePlace::Outcome::NoHost: return refuse(req, RefusalReason::NoHost, rq.room);
      }
    } else {
      // Only a hash of the PC's secret is kept; a room whose host presented the same one goes
      // to the newcomer at once (the same PC on a new link).
      secretHash = hostSecretHash(headerOf(req, protocol::kHostSecretHeader));
      onePhone = headerOf(req, protocol::kOnePhoneHeader) == "1";
      if (ctx_.rooms.liveHost(rq.room, now, secretHash)) {
        // The room's host is alive and keeps it; it has just been probed, so a host whose link
        // died unnoticed is gone by this one's next attempt.
        return refuse(req, RefusalReason::Takeover, rq.room);
      }
    }
    beast::get_lowest_layer(parts.stream).expires_never();
    startWebSocketSession(ctx_, std::move(parts.stream), std::move(rq), std::move(room), std::move(secretHash),
                          onePhone, std::move(slot_), std::move(req));
    return std::nullopt;
  }

  /// The value of a header, empty when absent.
  static std::string_view headerOf(const Request& req, std::string_view name) {
    return protocol::headerValue(req, name).value_or(std::string_view());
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

/// A connection refused at accept, plain: answered from the refusal table as soon as its
/// request has begun (or after a short grace) and closed; its request is never read to its end.
class RefusedConnection : public std::enable_shared_from_this<RefusedConnection> {
 public:
  RefusedConnection(boost::asio::ip::tcp::socket socket, HttpResponse answer, ConnectionSlot slot)
      : stream_(std::move(socket)), grace_(stream_.get_executor()), answer_(std::move(answer)),
        slot_(std::move(slot)) {}

  void start() {
    grace_.expires_after(kRefusalGrace);
    grace_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (!ec) self->stream_.socket().cancel();
    });
    stream_.socket().async_wait(boost::asio::ip::tcp::socket::wait_read,
                                [self = shared_from_this()](beast::error_code) { self->answer(); });
  }

 private:
  void answer() {
    grace_.cancel();
    // What has come of the request is taken off the socket, so closing it sends no reset.
    boost::system::error_code ec;
    std::array<char, kRefusalDrain> sink;
    const std::size_t ready = std::min(stream_.socket().available(ec), sink.size());
    if (!ec && ready > 0) stream_.socket().read_some(boost::asio::buffer(sink.data(), ready), ec);
    transport::writeAnswer(stream_, std::move(answer_), {.version = 11, .keepAlive = false, .head = false},
                           kRefusalGrace, [self = shared_from_this()](beast::error_code) {
                             transport::closeLowest(self->stream_);
                           });
  }

  PlainStream stream_;
  boost::asio::steady_timer grace_;
  HttpResponse answer_;
  ConnectionSlot slot_;  ///< counted by the node until closed
};

/// Counts and logs a refusal made at accept, then answers it at once (plain) or closes the
/// connection at once (TLS, which cannot be answered before its handshake).
void refuseAtAccept(RelayContext& ctx, bool tls, boost::asio::ip::tcp::socket socket, RefusalReason reason,
                    ConnectionSlot slot) {
  // A cooling address's line was written when the cooling began.
  ctx.refusals.refuse(reason, slot.client, {}, {}, reason != RefusalReason::GuessBudget);
  if (tls) {
    boost::system::error_code ec;
    socket.close(ec);
    return;
  }
  HttpResponse answer = refusalAnswer(reason, slot.retryAfter);
  std::make_shared<RefusedConnection>(std::move(socket), std::move(answer), std::move(slot))->start();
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
  // Over a limit, a connection is answered or closed now, never held until its request is read.
  if (refusal) return refuseAtAccept(ctx, tls != nullptr, std::move(c.socket), *refusal, std::move(slot));
  if (tls) {
    // The handshake's stream holds its own reference to the context's certificate, so a reload
    // while it runs changes nothing for it.
    serveTlsConnection(ctx, *tls->current(), std::move(c.socket), std::nullopt, std::move(slot));
  } else {
    serveConnection(ctx, std::move(c.socket), std::nullopt, std::move(slot));
  }
}

void serveConnection(RelayContext& ctx, boost::asio::ip::tcp::socket socket,
                     std::optional<RefusalReason> refusal, ConnectionSlot slot) {
  serve(ctx, PlainStream(std::move(socket)), refusal, std::move(slot));
}

}  // namespace verdalo::relay_service
