// The LAN server's router: which answer each request gets, and the hand-over of /ws.
#include "server/http_session.h"

#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/verb.hpp>

#include <optional>

#include "protocol/http_types.h"
#include "protocol/request_target.h"
#include "protocol/routing.h"
#include "server/host_endpoints.h"
#include "server/page_headers.h"
#include "server/phone_channel.h"
#include "server/server.h"
#include "transport/http_connection.h"
#include "transport/web_files.h"

namespace verdalo::server {

using protocol::HttpRequest;
using protocol::HttpResponse;
using protocol::headerValue;
using protocol::textError;
using protocol::Route;
using transport::ConnectionParts;
using transport::Reply;
using transport::Request;
using transport::WebFile;
using transport::webFileAnswer;

namespace beast = boost::beast;
namespace http = beast::http;
using tcp = boost::asio::ip::tcp;

namespace {

/// The LAN server's answers to the requests of one connection.
class LanRouter {
 public:
  LanRouter(Server& server, SessionRegistry& registry, std::string peer)
      : server_(server), registry_(registry), peer_(std::move(peer)) {}
  // Moving an optional leaves the source still holding its value, so the source's id is cleared by
  // hand. Without that, a moved-from router that held id 7 would remove entry 7 in its destructor
  // while the new router still serves that connection.
  LanRouter(LanRouter&& o) noexcept
      : server_(o.server_), registry_(o.registry_), peer_(std::move(o.peer_)), id_(o.id_) {
    o.id_.reset();
  }
  LanRouter& operator=(LanRouter&&) = delete;
  // The registry entry lasts as long as the router that holds its id; a router never registered,
  // or moved from, removes nothing.
  ~LanRouter() {
    if (id_) registry_.remove(*id_);
  }

  /// Records the connection's id in the registry, which forgets it when the router goes.
  void registered(std::uint64_t id) { id_ = id; }

  bool stopping() const { return registry_.shuttingDown(); }

  // Gives the reply to send, or nullopt once the socket has been handed to the control channel,
  // after which there is nothing left here to write to. The routing decision is made from the
  // target, method, peer and headers before any handler runs.
  std::optional<Reply> route(Request&& req, ConnectionParts<beast::tcp_stream> parts) {
    auto target =
        protocol::parseRequestTarget(std::string_view(req.target().data(), req.target().size()));
    if (!target) return Reply{textError(400, "Bad Request"), {}};
    std::string method(req.method_string());
    // An authority in the request line wins over the Host header: a target naming "one" sent with
    // Host "two" is routed as "one".
    std::optional<std::string_view> host =
        target->authority ? std::optional<std::string_view>(*target->authority)
                          : headerValue(req, http::field::host);
    protocol::RouteRequest rr{target->path, method, protocol::isLoopbackAddress(peer_), host,
                              headerValue(req, http::field::origin)};
    // Must come before the route call, which reads the result. The secret in "s" is compared for
    // host paths only; on other paths the parameter has no effect.
    if (protocol::isHostPath(target->path)) {
      rr.ownerSecretGiven = server_.isOwnerSecret(protocol::firstQueryValue(target->query, "s"));
    }
    const Route route = protocol::route(rr);
    if (route == Route::WebSocket) {
      // The control channel takes the connection over; this connection ends here.
      beast::get_lowest_layer(parts.stream).expires_never();
      // The buffer goes along because it may already hold bytes read past the request, such as the
      // first WebSocket frames, which would otherwise be lost. Neither req nor parts may be used
      // after this.
      handleWS(server_, parts.stream.release_socket(), std::move(req), std::move(parts.buffer));
      return std::nullopt;
    }
    // Taken while the request is still whole, since the next line moves its body out.
    const transport::AnswerFraming framing = transport::framingFor(req);
    HttpRequest hr{method, target->path, target->query, std::move(req.body()), peer_};
    HttpResponse answer = respond(route, hr);
    if (route == Route::PhoneHTML) addNoFramingHeaders(answer, kPhonePagePolicy);
    // Chosen by path and not by route, so a host path that ends in a 404 or an error carries the
    // policy too.
    if (protocol::isHostPath(target->path)) addNoFramingHeaders(answer, kHostPagePolicy);
    return Reply{std::move(answer), framing};
  }

 private:
  HttpResponse respond(Route route, const HttpRequest& r) {
    const Assets& a = server_.WebFiles();
    // There is no default case, so a compiler that checks enum switches can point out a Route
    // added without an answer. WebSocket is listed just for that: route has returned before
    // calling this.
    switch (route) {
      case Route::PhoneHTML: return webFileAnswer(WebFile::PhoneHTML, a.PhoneHTML);
      case Route::PhoneCSS: return webFileAnswer(WebFile::PhoneCSS, a.PhoneCSS);
      case Route::PhoneJS: return webFileAnswer(WebFile::PhoneJS, a.PhoneJS);
      case Route::HostHTML: return webFileAnswer(WebFile::HostHTML, a.HostHTML);
      case Route::PhoneInput: return serveInput(server_, r);
      case Route::HostQuit: return serveQuit(server_, r);
      case Route::HostQR: return serveQR(server_, r);
      case Route::HostRemote: return serveRemote(server_, r);
      case Route::HostStatus: return serveStatus(server_, r);
      case Route::HostSettings: return serveSettings(server_, r);
      case Route::HostRemoteQR: return serveRemoteQR(server_, r);
      case Route::HostRevoke: return serveRevoke(server_, r);
      case Route::WebSocket:
      case Route::NotFound: break;
    }
    return textError(404, "404 page not found");
  }

  // Held by reference, so the server and the registry must outlive every connection's router.
  Server& server_;
  SessionRegistry& registry_;
  std::string peer_;
  // Empty until registered is called, and again after a move; when set, this router is the one
  // that must remove the entry.
  std::optional<std::uint64_t> id_;
};

}  // namespace

std::shared_ptr<transport::Connection> startHttpSession(Server& server, SessionRegistry& registry,
                                                        tcp::socket socket, std::string peer,
                                                        std::size_t bodyLimit,
                                                        std::chrono::milliseconds requestTimeout) {
  auto c = std::make_shared<transport::HttpConnection<beast::tcp_stream, LanRouter>>(
      beast::tcp_stream(std::move(socket)), LanRouter(server, registry, std::move(peer)),
      transport::RequestLimits{.body = bodyLimit}, requestTimeout);
  // The connection has to exist before the registry can give it an id, and the router needs that
  // id to remove the entry later. Both are done before run, so the registry already knows the
  // connection when its first request is read.
  c->router().registered(registry.add(c));
  c->run();
  return c;
}

}  // namespace verdalo::server
