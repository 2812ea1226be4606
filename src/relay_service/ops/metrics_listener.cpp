// The metrics listener: transport's accept loop and HTTP connection with a router of two paths.
#include "protocol/request_target.h"
#include "relay_service/ops/metrics_listener.h"

#include <chrono>
#include <optional>

#include <boost/beast/core/tcp_stream.hpp>

#include "protocol/http_types.h"
#include "relay_service/net/bind_address.h"
#include "relay_service/ops/metrics.h"
#include "relay_service/rules/relay_routing.h"
#include "transport/accept_loop.h"
#include "transport/http_connection.h"

namespace verdalo::relay_service {

namespace net = boost::asio;
namespace beast = boost::beast;
using tcp = net::ip::tcp;

namespace {

constexpr std::chrono::seconds kScrapeTimeout{10};  ///< to read one request or wait for the next, and to answer
/// Sizes of one scrape request; it has no body.
constexpr transport::RequestLimits kScrapeLimits{.header = 8 * 1024, .body = 0};

/// The answers of the metrics listener: GET and HEAD /metrics and /healthz (200 "ok" while the
/// process serves), 405 for another method, 404 elsewhere.
class ScrapeRouter {
 public:
  explicit ScrapeRouter(std::function<std::string()> render) : render_(std::move(render)) {}

  std::optional<transport::Reply> route(transport::Request&& req,
                                        transport::ConnectionParts<beast::tcp_stream>) {
    const auto [path, query] = protocol::splitTarget(std::string_view(req.target().data(), req.target().size()));
    const std::string_view method(req.method_string().data(), req.method_string().size());
    const transport::AnswerFraming framing = transport::framingFor(req);
    if (path != "/metrics" && path != "/healthz") {
      return transport::Reply{protocol::textError(404, "404 page not found"), framing};
    }
    if (method != "GET" && method != "HEAD") return transport::Reply{transport::methodNotAllowed(), framing};
    protocol::HttpResponse answer;
    if (path == "/healthz") {
      // The process serves: its listeners and threads are up.
      answer.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
      answer.headers.emplace_back("Cache-Control", "no-store");
      answer.body = "ok\n";
      return transport::Reply{std::move(answer), framing};
    }
    answer.headers.emplace_back("Content-Type", std::string(kMetricsContentType));
    answer.headers.emplace_back("Cache-Control", "no-store");
    answer.body = render_();
    return transport::Reply{std::move(answer), framing};
  }

 private:
  std::function<std::string()> render_;
};

class Listener : public MetricsListener {
 public:
  Listener(net::io_context& ioc, tcp::acceptor acceptor, std::function<std::string()> render) {
    boost::system::error_code ec;
    address_ = endpointText(acceptor.local_endpoint(ec));
    loop_ = transport::AcceptLoop::start(
        ioc, std::move(acceptor), count_, {}, [render = std::move(render)](transport::AcceptedConnection c) {
          transport::serveHttp(beast::tcp_stream(std::move(c.socket)), ScrapeRouter(render), kScrapeLimits,
                               kScrapeTimeout);
        });
  }

  void stop() override { loop_->stop(); }

  std::string address() const override { return address_; }

 private:
  /// Uncapped: a scrape connection is let go of the count at accept (the hook drops its ticket).
  transport::ConnectionCount count_;
  std::shared_ptr<transport::AcceptLoop> loop_;
  std::string address_;
};

}  // namespace

std::shared_ptr<MetricsListener> startMetricsListener(net::io_context& ioc, const ListenAddress& where,
                                                      std::function<std::string()> render,
                                                      std::string& error) {
  tcp::acceptor acceptor(ioc);
  error = bindAcceptor(ioc, where, acceptor);
  if (!error.empty()) return nullptr;
  return std::make_shared<Listener>(ioc, std::move(acceptor), std::move(render));
}

}  // namespace verdalo::relay_service
