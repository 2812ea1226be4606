// The listener of verdalo-relay: binds, applies the connection limits at accept, runs the I/O
// context on its threads, and acts on SIGHUP (certificate reload) and SIGTERM/SIGINT (stop).
#include "relay_service/run_relay_service.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "relay_service/net/bind_address.h"
#include "relay_service/net/http_session.h"
#include "relay_service/net/tls_certificates.h"
#include "relay_service/ops/metrics_listener.h"
#include "relay_service/ops/process_facts.h"
#include "relay_service/ops/relay_log.h"
#include "relay_service/ops/service_signals.h"
#include "relay_service/relay_context.h"
#include "transport/accept_loop.h"
#include "transport/descriptor_budget.h"
#include "verdalo_version.h"

namespace verdalo::relay_service {

namespace net = boost::asio;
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
/// At most one log line about failing accepts per this interval.
constexpr auto kAcceptLogInterval = 10s;

/// The accept loop's settings: the cap, its refusal slots, and the log of what it cannot serve.
transport::AcceptLoopOptions acceptOptions(RelayContext& ctx, std::size_t maxConns) {
  transport::AcceptLoopOptions o;
  o.maxConnections = maxConns;
  o.refusalSlots = kRefusalSlots;
  o.retryPause = kAcceptRetry;
  o.failureReportInterval = kAcceptLogInterval;
  o.failed = [](const std::string& error, std::size_t count) {
    relayLog("accept failed",
             {{"event", "accept-failed"}, {"error", error}, {"count", std::to_string(count)}}, "warn");
  };
  o.dropped = [&ctx](const std::string& peer) {
    ctx.metrics.acceptedConnections.add();
    ctx.refusals.refuse(RefusalReason::FullNode, peer, {}, "no-answer");
  };
  return o;
}

/// The metrics text of one scrape.
std::string renderMetrics(const RelayContext& ctx, const TlsCertificates* tls, double startTimeSeconds) {
  MetricsSnapshot s = snapshotOf(ctx.metrics);
  if (tls) s.tlsCertificateExpiry = tls->expiry();
  s.version = VERDALO_VERSION;
  s.openConnections = static_cast<std::int64_t>(ctx.openConnections.open());
  s.rooms = static_cast<std::int64_t>(ctx.rooms.rooms());
  for (std::size_t i = 0; i < kRefusalReasons; ++i) {
    s.refusals[i] = static_cast<std::int64_t>(ctx.refusals.count(static_cast<RefusalReason>(i)));
  }
  s.process = readProcessFacts();
  s.process.startTimeSeconds = startTimeSeconds;
  return formatMetrics(s);
}

std::string millis(std::chrono::milliseconds d) { return std::to_string(d.count()) + "ms"; }

/// The fields of the start-up line: version, addresses, TLS and the limits in force.
std::vector<LogField> startFields(const RelayOptions& o, std::size_t maxConns, const std::string& listen,
                                  const std::string& metrics) {
  return {{"event", "start"},
          {"version", VERDALO_VERSION},
          {"listen", listen},
          {"tls", o.tlsCert.empty() ? "off" : "on"},
          {"metrics", metrics.empty() ? "off" : metrics},
          {"max_conns", std::to_string(maxConns)},
          {"max_new_per_sec", std::to_string(o.maxNewPerSec)},
          {"max_phones", std::to_string(o.maxPhones)},
          {"max_message", std::to_string(o.maxMessage)},
          {"max_host_queue", std::to_string(o.maxHostQueue)},
          {"max_conns_per_address", std::to_string(o.maxConnsPerAddress)},
          {"guess_budget", std::to_string(o.guessBudget)},
          {"phone_rate", std::to_string(o.phoneRate)},
          {"host_liveness", millis(o.hostLiveness)},
          {"trusted_proxy", o.trustedProxy.empty() ? "none" : o.trustedProxy},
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

  RelayContext ctx(options, std::move(files), [](std::string_view line) { relayLogText(line); });
  // After ctx, so that sessions still queued when the context goes are destroyed while ctx lives.
  // With a concurrency hint of 1, Asio keeps completions in the running thread's own queue
  // instead of waking another thread for each.
  const int threadCount = static_cast<int>(options.threads);
  net::io_context ioc(threadCount);

  net::ip::tcp::acceptor bound(ioc);
  if (auto err = bindAcceptor(ioc, *where, bound); !err.empty()) return fail(err);
  std::shared_ptr<MetricsListener> metrics;
  if (!options.metrics.empty()) {
    std::string err;
    metrics = startMetricsListener(ioc, *parseListenAddress(options.metrics),
                                   [&ctx, tls = tls.get(), startTime] { return renderMetrics(ctx, tls, startTime); }, err);
    if (!metrics) return fail("metrics " + err);
  }
  // Every connection is a descriptor: take all the system allows, and serve no more
  // connections than fit.
  const std::uint64_t descriptors = transport::raiseDescriptorLimit();
  const transport::ConnectionFit fit = transport::fitConnections(options.maxConns, kRefusalSlots, descriptors);
  if (!fit.fits) {
    relayLog("-max-conns does not fit the descriptor limit",
             {{"event", "limit"}, {"max-conns", std::to_string(options.maxConns)},
              {"descriptors", std::to_string(descriptors)}, {"serving", std::to_string(fit.maxConns)}},
             "warn");
  }
  boost::system::error_code ec;
  const std::string listenURL = (tls ? "https://" : "http://") + endpointText(bound.local_endpoint(ec));
  relayLog("verdalo-relay " VERDALO_VERSION " listening on " + listenURL,
           startFields(options, fit.maxConns, listenURL, metrics ? metrics->address() : std::string()));

  auto acceptor = transport::AcceptLoop::start(
      ioc, std::move(bound), ctx.openConnections, acceptOptions(ctx, fit.maxConns),
      [&ctx, tls = tls.get()](transport::AcceptedConnection c) { acceptConnection(ctx, tls, std::move(c)); });

  net::steady_timer stopDeadline(ioc);
  // Set when the stop deadline passed with sessions still open.
  std::atomic<bool> abandoned = false;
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
        stopDeadline.async_wait([&ioc, &ctx, &abandoned](boost::system::error_code e) {
          if (e) return;
          relayLog("stop deadline passed; closing what is left",
                   {{"event", "stop_deadline"}, {"sessions", std::to_string(ctx.sessions.size())}}, "warn");
          abandoned = true;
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
  if (abandoned) {
    // Sessions whose peers never answered the close still hold their sockets and pending
    // operations; the process ends here and the system takes them back, without running their
    // destructors.
    std::fflush(nullptr);
    std::_Exit(0);
  }
  return 0;
}

}  // namespace verdalo::relay_service
