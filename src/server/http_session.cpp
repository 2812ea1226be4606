// One HTTP/1.1 connection on its own strand: read, route, answer, keep alive.
#include "server/http_session.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/http/verb.hpp>

#include <optional>

#include "protocol/http_types.h"
#include "protocol/request_target.h"
#include "protocol/routing.h"
#include "server/host_endpoints.h"
#include "server/phone_channel.h"
#include "server/server.h"
#include "transport/http_exchange.h"
#include "transport/request_checks.h"
#include "transport/web_files.h"

namespace verdalo::server {

using protocol::isLoopbackAddress;
using protocol::HttpRequest;
using protocol::HttpResponse;
using protocol::headerValue;
using protocol::textError;
using protocol::Route;
using protocol::RouteRequest;
using protocol::route;
using transport::Request;
using transport::WebFile;
using transport::webFileAnswer;

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

/// One accepted HTTP connection.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(Server& server, SessionRegistry& registry, tcp::socket socket, std::size_t bodyLimit,
              std::chrono::milliseconds requestTimeout)
      : server_(server), registry_(registry), stream_(std::move(socket)), bodyLimit_(bodyLimit),
        requestTimeout_(requestTimeout) {
    boost::system::error_code ec;
    auto remote = stream_.socket().remote_endpoint(ec);
    if (!ec) peer_ = remote.address().to_string();
  }

  ~HttpSession() { registry_.remove(this); }

  void run() {
    net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->doRead(); });
  }

  /// Closes now if waiting for a request, else after the answer in progress.
  void closeWhenIdle() {
    net::post(stream_.get_executor(), [self = shared_from_this()] {
      self->closeAfterWrite_ = true;
      if (self->waiting_) self->doClose();
    });
  }

  void closeNow() {
    net::post(stream_.get_executor(), [self = shared_from_this()] { self->doClose(); });
  }

 private:
  void doRead() {
    if (closeAfterWrite_ || registry_.shuttingDown()) return doClose();
    waiting_ = true;
    // A peer that sends its request slowly, or never, is dropped when the time is up.
    transport::readRequest(stream_, buffer_, transport::RequestLimits{.body = bodyLimit_},
                           requestTimeout_,
                           [self = shared_from_this()](beast::error_code ec, Request req) {
                             self->onRead(ec, std::move(req));
                           });
  }

  void onRead(beast::error_code ec, Request req) {
    waiting_ = false;
    if (ec) {
      // A request that could not be read is answered when it was malformed or too large; a
      // peer that went away, fell silent or closed is let go.
      if (auto refusal = transport::unreadableRequestAnswer(ec)) {
        return answerAndClose(std::move(*refusal));
      }
      return doClose();
    }
    handle(std::move(req));
  }

  void handle(Request req) {
    auto target =
        protocol::parseRequestTarget(std::string_view(req.target().data(), req.target().size()));
    if (!target) return answerAndClose(textError(400, "Bad Request"));
    std::string method(req.method_string());
    std::optional<std::string_view> host =
        target->authority ? std::optional<std::string_view>(*target->authority)
                          : headerValue(req, http::field::host);
    RouteRequest rr{target->path, method, isLoopbackAddress(peer_), host,
                    headerValue(req, http::field::origin)};
    const Route route = verdalo::server::route(rr);
    if (route == Route::WebSocket) {
      // The control channel takes the connection over; this session ends here.
      beast::get_lowest_layer(stream_).expires_never();
      handleWS(server_, stream_.release_socket(), std::move(req), std::move(buffer_));
      return;
    }
    HttpRequest hr{method, target->path, target->query, std::move(req.body()), peer_};
    HttpResponse answer = respond(route, hr);
    write(std::move(answer), req.keep_alive() && !closeAfterWrite_, req.method() == http::verb::head,
          req.version());
  }

  HttpResponse respond(Route route, const HttpRequest& r) {
    const Assets& a = server_.WebFiles();
    switch (route) {
      case Route::PhoneHTML: return webFileAnswer(WebFile::PhoneHTML, a.PhoneHTML);
      case Route::PhoneCSS: return webFileAnswer(WebFile::PhoneCSS, a.PhoneCSS);
      case Route::PhoneJS: return webFileAnswer(WebFile::PhoneJS, a.PhoneJS);
      case Route::HostHTML: return webFileAnswer(WebFile::HostHTML, a.HostHTML);
      case Route::HostQuit: return serveQuit(server_, r);
      case Route::HostQR: return serveQR(server_, r);
      case Route::HostRemote: return serveRemote(server_, r);
      case Route::HostStatus: return serveStatus(server_, r);
      case Route::HostSettings: return serveSettings(server_, r);
      case Route::HostRemoteQR: return serveRemoteQR(server_, r);
      case Route::WebSocket:
      case Route::NotFound: break;
    }
    return textError(404, "404 page not found");
  }

  void answerAndClose(HttpResponse answer) { write(std::move(answer), false, false, 11); }

  void write(HttpResponse answer, bool keepAlive, bool head, unsigned version) {
    // A peer that does not read its answer is dropped too.
    transport::writeAnswer(stream_, std::move(answer), {version, keepAlive, head}, requestTimeout_,
                           [self = shared_from_this(), keepAlive](beast::error_code ec) {
                             if (ec || !keepAlive) return self->doClose();
                             self->doRead();
                           });
  }

  void doClose() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    stream_.socket().close(ec);
  }

  Server& server_;
  SessionRegistry& registry_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::size_t bodyLimit_;
  std::chrono::milliseconds requestTimeout_;
  std::string peer_;
  bool waiting_ = false;
  bool closeAfterWrite_ = false;
};

std::shared_ptr<HttpSession> startHttpSession(Server& server, SessionRegistry& registry,
                                              tcp::socket socket, std::size_t bodyLimit,
                                              std::chrono::milliseconds requestTimeout) {
  auto s = std::make_shared<HttpSession>(server, registry, std::move(socket), bodyLimit,
                                         requestTimeout);
  registry.add(s);
  s->run();
  return s;
}

void closeWhenIdle(const std::shared_ptr<HttpSession>& s) { s->closeWhenIdle(); }
void closeNow(const std::shared_ptr<HttpSession>& s) { s->closeNow(); }

}  // namespace verdalo::server
