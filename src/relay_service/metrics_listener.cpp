// The metrics listener: one small HTTP server on its own strand and its own connections.
#include "relay_service/metrics_listener.h"

#include <chrono>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "protocol/http_types.h"
#include "relay_service/bind_address.h"
#include "relay_service/metrics.h"
#include "relay_service/relay_routing.h"
#include "relay_service/streams.h"
#include "transport/http_exchange.h"

namespace verdalo::relay_service {

namespace net = boost::asio;
namespace beast = boost::beast;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;

namespace {

constexpr auto kAcceptRetry = 100ms;  ///< pause after a failed accept before accepting again
constexpr auto kScrapeTimeout = 10s;  ///< to read one request or wait for the next, and to answer
/// Sizes of one scrape request; it has no body.
constexpr transport::RequestLimits kScrapeLimits{.header = 8 * 1024, .body = 0};

/// One scraper's connection: requests answered one after another while it keeps it alive.
class ScrapeSession : public std::enable_shared_from_this<ScrapeSession> {
 public:
  ScrapeSession(tcp::socket socket, std::function<std::string()> render)
      : stream_(std::move(socket)), render_(std::move(render)) {}

  // The handler's reference is what keeps the session alive between steps, so the object must
  // already be owned by a shared_ptr when this is called. The reads share buffer_, a member
  // because it must outlive each asynchronous read.
  void doRead() {
    transport::readRequest(stream_, buffer_, kScrapeLimits, kScrapeTimeout,
                           [self = shared_from_this()](beast::error_code ec, transport::Request req) {
                             self->onRead(ec, std::move(req));
                           });
  }

 private:
  void onRead(beast::error_code ec, transport::Request req) {
    // A failed read, a timeout included, ends the session without an answer: no further operation
    // is started, so the last reference goes with this handler.
    if (ec) return closeLowest(stream_);
    // Both views point into req, which must therefore stay in place until the checks below are
    // done.
    const auto [path, query] = splitTarget(std::string_view(req.target().data(), req.target().size()));
    const std::string_view method(req.method_string().data(), req.method_string().size());
    const bool head = method == "HEAD";
    protocol::HttpResponse answer;
    // The path is judged before the method: a POST to /other gets 404, a POST to /metrics gets
    // 405.
    if (path != "/metrics") {
      answer = protocol::textError(404, "404 page not found");
    } else if (method != "GET" && !head) {
      answer = protocol::textError(405, "Method Not Allowed");
      answer.headers.emplace_back("Allow", "GET, HEAD");
    } else {
      answer.headers.emplace_back("Content-Type", std::string(kMetricsContentType));
      answer.headers.emplace_back("Cache-Control", "no-store");
      // Rendered afresh for each scrape, on the session's strand. HEAD renders too. Sessions have
      // separate strands, so with several threads running the io_context, render_ can be called
      // concurrently.
      answer.body = render_();
    }
    const transport::AnswerFraming framing{req.version(), req.keep_alive(), head};
    transport::writeAnswer(stream_, std::move(answer), framing, kScrapeTimeout,
                           [self = shared_from_this(), keep = framing.keepAlive](beast::error_code ec) {
                             // The next read starts only once this answer is written, so a
                             // connection has one request in hand at a time and answers keep the
                             // order of the requests.
                             if (ec || !keep) return closeLowest(self->stream_);
                             self->doRead();
                           });
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::function<std::string()> render_;
};

// Accepts scrapers one after another. After start, acceptor_ and retry_ are touched only on
// strand_, so they need no lock. The pending accept or retry wait holds the reference that keeps
// the loop alive.
class Listener : public MetricsListener, public std::enable_shared_from_this<Listener> {
 public:
  Listener(net::io_context& ioc, tcp::acceptor acceptor, std::function<std::string()> render)
      : ioc_(ioc), strand_(net::make_strand(ioc)), acceptor_(std::move(acceptor)),
        render_(std::move(render)) {
    boost::system::error_code ec;
    // Kept as text here so that address() can be called from any thread without the strand. With
    // port 0 it shows the port the system picked.
    address_ = endpointText(acceptor_.local_endpoint(ec));
  }

  // Separate from the constructor because shared_from_this() works only once a shared_ptr owns the
  // object.
  void start() { net::post(strand_, [self = shared_from_this()] { self->doAccept(); }); }

  // Returns before the acceptor is closed. Sessions already accepted are not ended by it and hold
  // their own copy of render_, so whatever that refers to must outlive them too.
  void stop() override {
    net::post(strand_, [self = shared_from_this()] {
      boost::system::error_code ignored;
      self->acceptor_.close(ignored);
      self->retry_.cancel();
    });
  }

  std::string address() const override { return address_; }

 private:
  void doAccept() {
    // Each socket gets a new strand, so one slow scraper does not hold up the others, while the
    // accept handler itself is bound to the listener's strand.
    acceptor_.async_accept(net::make_strand(ioc_),
                           net::bind_executor(strand_, [self = shared_from_this()](
                                                           boost::system::error_code ec, tcp::socket s) {
                             // An accept may have succeeded just before stop() closed the
                             // acceptor, with its handler still queued. The is_open() check
                             // catches that case, and the new socket closes as s is destroyed.
                             if (ec == net::error::operation_aborted || !self->acceptor_.is_open()) return;
                             if (ec) return self->retryLater();  // out of descriptors, say
                             std::make_shared<ScrapeSession>(std::move(s), self->render_)->doRead();
                             self->doAccept();
                           }));
  }

  // Without the pause a lasting error would make accepts fail in a tight loop; at 100 ms there are
  // at most about ten tries a second.
  void retryLater() {
    retry_.expires_after(kAcceptRetry);
    retry_.async_wait([self = shared_from_this()](boost::system::error_code ec) {
      // The wait may have expired before cancel() reached it, in which case ec is clear, so the
      // acceptor is checked as well.
      if (!ec && self->acceptor_.is_open()) self->doAccept();
    });
  }

  net::io_context& ioc_;
  net::strand<net::io_context::executor_type> strand_;
  tcp::acceptor acceptor_;
  // Must be declared after strand_, which initializes it; its handlers then run on that strand.
  net::steady_timer retry_{strand_};
  std::function<std::string()> render_;
  std::string address_;
};

}  // namespace

std::shared_ptr<MetricsListener> startMetricsListener(net::io_context& ioc, const ListenAddress& where,
                                                      std::function<std::string()> render,
                                                      std::string& error) {
  tcp::acceptor acceptor(ioc);
  // Overwrites error in either case: empty means the acceptor is listening, otherwise nothing is
  // started and the caller gets null.
  error = bindAcceptor(ioc, where, acceptor);
  if (!error.empty()) return nullptr;
  auto l = std::make_shared<Listener>(ioc, std::move(acceptor), std::move(render));
  l->start();
  return l;
}

}  // namespace verdalo::relay_service
