// The listener of verdalo-relay: binds, applies the connection limits at accept, runs the I/O
// context on its threads, and acts on SIGHUP (certificate reload) and SIGTERM/SIGINT (stop).
#include "relay_service/listener.h"

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "relay_service/bind_address.h"
#include "relay_service/http_session.h"
#include "relay_service/metrics_listener.h"
#include "relay_service/process_facts.h"
#include "relay_service/rate_limiter.h"
#include "relay_service/relay_context.h"
#include "relay_service/relay_log.h"
#include "relay_service/relay_routing.h"
#include "relay_service/service_signals.h"
#include "relay_service/tls_accept.h"
#include "relay_service/tls_certificates.h"
#include "verdalo_version.h"

namespace verdalo::relay_service {

namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;

namespace {

/// Connections beyond -max-conns that are still read and answered 503; past these they are
/// closed at once without an answer.
constexpr std::size_t kRefusalSlots = 64;
/// Pause after a failed accept (out of descriptors, say) before accepting again.
constexpr auto kAcceptRetry = 100ms;
/// After SIGTERM or SIGINT, the longest wait for every WebSocket to finish its going-away close;
/// the process exits then even if a peer has not answered.
constexpr auto kStopDeadline = 5s;

/// Accepts connections one after another, on its own strand, and hands each to its session.
class Acceptor : public std::enable_shared_from_this<Acceptor> {
 public:
  Acceptor(net::io_context& ioc, tcp::acceptor acceptor, RelayContext& ctx, const TlsCertificates* tls)
      : ioc_(ioc), strand_(net::make_strand(ioc)), acceptor_(std::move(acceptor)), ctx_(ctx), tls_(tls),
        limiter_(ctx.options.maxNewPerSec), retry_(strand_) {}

  void start() { net::post(strand_, [self = shared_from_this()] { self->doAccept(); }); }

  /// Closes the listening socket; connections already accepted go on. Safe from any thread.
  void stop() {
    net::post(strand_, [self = shared_from_this()] {
      boost::system::error_code ignored;
      self->acceptor_.close(ignored);
      self->retry_.cancel();
    });
  }

 private:
  void doAccept() {
    acceptor_.async_accept(net::make_strand(ioc_),
                           net::bind_executor(strand_, [self = shared_from_this()](
                                                           boost::system::error_code ec, tcp::socket socket) {
                             self->onAccept(ec, std::move(socket));
                           }));
  }

  void onAccept(boost::system::error_code ec, tcp::socket socket) {
    if (!acceptor_.is_open()) return;  // stopped
    if (ec) {
      retry_.expires_after(kAcceptRetry);
      retry_.async_wait([self = shared_from_this()](boost::system::error_code ec) {
        if (!ec && self->acceptor_.is_open()) self->doAccept();
      });
      return;
    }
    admit(std::move(socket));
    doAccept();
  }

  void admit(tcp::socket socket) {
    boost::system::error_code ec;
    socket.set_option(tcp::no_delay(true), ec);
    const auto peer = socket.remote_endpoint(ec);
    ctx_.metrics.acceptedConnections.add();
    const std::size_t open = ctx_.openConnections.fetch_add(1) + 1;
    ConnectionSlot slot(ctx_.openConnections);
    Refusal refusal = Refusal::None;
    if (open > ctx_.options.maxConns) {
      if (open > ctx_.options.maxConns + kRefusalSlots) {
        ctx_.metrics.refused(RefusalReason::FullNode);
        return;  // the slot closes it uncounted
      }
      refusal = Refusal::ServerFull;
    } else if (!ec && !limiter_.allow(peer.address().to_string(), RateLimiter::Clock::now())) {
      refusal = Refusal::TooManyNew;
    }
    if (tls_) {
      // The handshake's stream holds its own reference to the context's certificate, so a reload
      // while it runs changes nothing for it.
      serveTlsConnection(ctx_, *tls_->current(), std::move(socket), refusal, std::move(slot));
    } else {
      serveConnection(ctx_, std::move(socket), refusal, std::move(slot));
    }
  }

  net::io_context& ioc_;
  net::strand<net::io_context::executor_type> strand_;
  tcp::acceptor acceptor_;
  RelayContext& ctx_;
  const TlsCertificates* tls_;
  RateLimiter limiter_;
  net::steady_timer retry_;
};

/// The metrics text of one scrape.
std::string renderMetrics(const RelayContext& ctx, double startTimeSeconds) {
  MetricsSnapshot s = snapshotOf(ctx.metrics);
  s.version = VERDALO_VERSION;
  s.openConnections = static_cast<std::int64_t>(ctx.openConnections.load(std::memory_order_relaxed));
  s.rooms = static_cast<std::int64_t>(ctx.rooms.rooms());
  s.process = readProcessFacts();
  s.process.startTimeSeconds = startTimeSeconds;
  return formatMetrics(s);
}

std::string millis(std::chrono::milliseconds d) { return std::to_string(d.count()) + "ms"; }

/// The fields of the start-up line: version, addresses, TLS and the limits in force.
std::vector<LogField> startFields(const RelayOptions& o, const std::string& listen, const std::string& metrics) {
  return {{"event", "start"},
          {"version", VERDALO_VERSION},
          {"listen", listen},
          {"tls", o.tlsCert.empty() ? "off" : "on"},
          {"metrics", metrics.empty() ? "off" : metrics},
          {"max_conns", std::to_string(o.maxConns)},
          {"max_new_per_sec", std::to_string(o.maxNewPerSec)},
          {"max_phones", std::to_string(o.maxPhones)},
          {"max_message", std::to_string(o.maxMessage)},
          {"max_host_queue", std::to_string(o.maxHostQueue)},
          {"ping_period", millis(o.pingPeriod)},
          {"silence_timeout", millis(o.silenceTimeout)},
          {"threads", std::to_string(o.threads)}};
}

}  // namespace

int runRelayService(const RelayOptions& options, PhoneFiles files) {
  const double startTime =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  auto fail = [](const std::string& why) {
    relayLog("start-up failed: " + why, {{"event", "start_failed"}}, "error");
    return 1;
  };
  auto where = parseListenAddress(options.listen);
  if (!where) return fail("bad listen address " + options.listen);

  std::unique_ptr<TlsCertificates> tls;
  if (!options.tlsCert.empty()) {
    tls = std::make_unique<TlsCertificates>(options.tlsCert, options.tlsKey);
    if (auto err = tls->load(); !err.empty()) return fail(err);
  }

  RelayContext ctx(options, std::move(files), [](std::string_view line) { relayLog(line); });
  // After ctx, so that sessions still queued when the context goes are destroyed while ctx lives.
  // With a concurrency hint of 1, Asio keeps completions in the running thread's own queue
  // instead of waking another thread for each.
  const int threadCount = static_cast<int>(options.threads);
  net::io_context ioc(threadCount);

  tcp::acceptor bound(ioc);
  if (auto err = bindAcceptor(ioc, *where, bound); !err.empty()) return fail(err);
  std::shared_ptr<MetricsListener> metrics;
  if (!options.metrics.empty()) {
    std::string err;
    metrics = startMetricsListener(ioc, *parseListenAddress(options.metrics),
                                   [&ctx, startTime] { return renderMetrics(ctx, startTime); }, err);
    if (!metrics) return fail("metrics " + err);
  }
  boost::system::error_code ec;
  const std::string listenURL = (tls ? "https://" : "http://") + endpointText(bound.local_endpoint(ec));
  relayLog("verdalo-relay " VERDALO_VERSION " listening on " + listenURL,
           startFields(options, listenURL, metrics ? metrics->address() : std::string()));

  auto acceptor = std::make_shared<Acceptor>(ioc, std::move(bound), ctx, tls.get());
  acceptor->start();

  net::steady_timer stopDeadline(ioc);
  watchSignals(ioc, {
      .reload = [&tls, &options] {
        if (!tls) return relayLog("SIGHUP: no certificate to reload", {{"event", "reload"}});
        if (auto err = tls->load(); !err.empty()) {
          return relayLog("certificate reload failed, keeping the previous one: " + err,
                          {{"event", "reload_failed"}}, "warn");
        }
        relayLog("certificate reloaded", {{"event", "reload"}, {"cert", options.tlsCert}});
      },
      .stop = [&] {
        relayLog("stopping: closing every connection with 1001 going away",
                 {{"event", "stop"}, {"sessions", std::to_string(ctx.sessions.size())},
                  {"deadline", millis(kStopDeadline)}});
        acceptor->stop();
        if (metrics) metrics->stop();
        stopDeadline.expires_after(kStopDeadline);
        stopDeadline.async_wait([&ioc, &ctx](boost::system::error_code e) {
          if (e) return;
          relayLog("stop deadline passed; closing what is left",
                   {{"event", "stop_deadline"}, {"sessions", std::to_string(ctx.sessions.size())}}, "warn");
          ioc.stop();
        });
        ctx.sessions.drain([&ioc] { ioc.stop(); });
      },
  });

  std::vector<std::thread> threads;
  for (int i = 1; i < threadCount; ++i) threads.emplace_back([&ioc] { ioc.run(); });
  ioc.run();
  for (auto& t : threads) t.join();
  relayLog("stopped", {{"event", "stopped"}});
  return 0;
}

}  // namespace verdalo::relay_service
