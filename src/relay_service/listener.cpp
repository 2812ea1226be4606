// The listener of verdalo-relay: binds, applies the connection limits at accept, and runs the
// I/O context on its threads.
#include "relay_service/listener.h"

#include <sys/resource.h>

#include <openssl/ssl.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "base/console.h"
#include "relay_service/descriptor_budget.h"
#include "relay_service/http_session.h"
#include "relay_service/rate_limiter.h"
#include "relay_service/relay_context.h"
#include "relay_service/relay_routing.h"
#include "relay_service/tls_accept.h"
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
/// At most one log line about failing accepts per this interval.
constexpr auto kAcceptLogInterval = 10s;
/// TLS 1.2 suites: ECDHE key exchange with AEAD ciphers only (TLS 1.3 suites are all AEAD and
/// forward secret).
constexpr const char* kTls12Ciphers = "ECDHE+AESGCM:ECDHE+CHACHA20:!aNULL:!eNULL";

/// The socket peer's address as text; an IPv4 peer on a dual-stack socket is written as IPv4.
std::string peerText(const tcp::endpoint& e) {
  auto a = e.address();
  if (a.is_v6() && a.to_v6().is_v4_mapped()) {
    a = net::ip::make_address_v4(net::ip::v4_mapped, a.to_v6());
  }
  return a.to_string();
}

/// Raises the soft descriptor limit to the hard one; returns the soft limit then in force
/// (0 when unlimited or unknown).
std::uint64_t raiseDescriptorLimit() {
  rlimit r{};
  if (getrlimit(RLIMIT_NOFILE, &r) != 0) return 0;
  if (r.rlim_cur < r.rlim_max) {
    rlimit raised = r;
    raised.rlim_cur = r.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) r = raised;
  }
  return r.rlim_cur == RLIM_INFINITY ? 0 : static_cast<std::uint64_t>(r.rlim_cur);
}

std::string endpointText(const tcp::endpoint& e) {
  const std::string a = e.address().to_string();
  return (e.address().is_v6() ? "[" + a + "]" : a) + ":" + std::to_string(e.port());
}

/// Accepts connections one after another and hands each to its session.
class Acceptor : public std::enable_shared_from_this<Acceptor> {
 public:
  Acceptor(net::io_context& ioc, tcp::acceptor acceptor, RelayContext& ctx, ssl::context* tls,
           std::size_t maxConns)
      : ioc_(ioc), acceptor_(std::move(acceptor)), ctx_(ctx), tls_(tls), maxConns_(maxConns),
        retry_(ioc) {}

  void start() { doAccept(); }

 private:
  void doAccept() {
    acceptor_.async_accept(net::make_strand(ioc_),
                           [self = shared_from_this()](boost::system::error_code ec,
                                                       tcp::socket socket) {
                             self->onAccept(ec, std::move(socket));
                           });
  }

  void onAccept(boost::system::error_code ec, tcp::socket socket) {
    if (ec) {
      // Out of descriptors, say: one line per interval, however often it fails meanwhile.
      ++failedAccepts_;
      const auto now = std::chrono::steady_clock::now();
      if (!loggedAccept_ || now - lastAcceptLog_ >= kAcceptLogInterval) {
        base::logLine("event=accept-failed error=\"" + ec.message() + "\" count=" +
                      std::to_string(failedAccepts_));
        loggedAccept_ = true;
        lastAcceptLog_ = now;
        failedAccepts_ = 0;
      }
      retry_.expires_after(kAcceptRetry);
      retry_.async_wait([self = shared_from_this()](boost::system::error_code) { self->doAccept(); });
      return;
    }
    admit(std::move(socket));
    doAccept();
  }

  void admit(tcp::socket socket) {
    boost::system::error_code ec;
    socket.set_option(tcp::no_delay(true), ec);
    const auto peer = socket.remote_endpoint(ec);
    const std::size_t open = ctx_.openConnections.fetch_add(1) + 1;
    ConnectionSlot slot(ctx_.openConnections);
    if (!ec) slot.peer = slot.client = peerText(peer);
    Refusal refusal = Refusal::None;
    if (open > maxConns_) {
      if (open > maxConns_ + kRefusalSlots) {
        ctx_.refusals.refuse(RefusalReason::FullNode, slot.client, {}, "no-answer");
        return;  // the slot closes it uncounted
      }
      refusal = Refusal::ServerFull;
    } else if (!ec && !ctx_.admission.trustedProxy(slot.peer)) {
      // A trusted proxy's connections are admitted per request, for the client it names.
      refusal = ctx_.admission.admit(slot.client, std::chrono::steady_clock::now(), slot.address,
                                     slot.retryAfter);
    }
    if (tls_) {
      serveTlsConnection(ctx_, *tls_, std::move(socket), refusal, std::move(slot));
    } else {
      serveConnection(ctx_, std::move(socket), refusal, std::move(slot));
    }
  }

  net::io_context& ioc_;
  tcp::acceptor acceptor_;
  RelayContext& ctx_;
  ssl::context* tls_;
  const std::size_t maxConns_;  ///< -max-conns, or what the descriptor limit allows
  net::steady_timer retry_;
  std::size_t failedAccepts_ = 0;
  bool loggedAccept_ = false;
  std::chrono::steady_clock::time_point lastAcceptLog_{};
};

/// Opens, binds and listens; an error text on failure.
std::string bindAcceptor(net::io_context& ioc, const ListenAddress& where, tcp::acceptor& out) {
  boost::system::error_code ec;
  std::vector<tcp::endpoint> candidates;
  if (where.host.empty()) {
    candidates = {tcp::endpoint(net::ip::address_v6::any(), where.port),
                  tcp::endpoint(net::ip::address_v4::any(), where.port)};
  } else {
    tcp::resolver resolver(ioc);
    auto results = resolver.resolve(where.host, std::to_string(where.port),
                                    tcp::resolver::numeric_service, ec);
    if (ec) return "listen " + where.host + ": " + ec.message();
    for (const auto& r : results) candidates.push_back(r.endpoint());
  }
  std::string last = "no address to listen on";
  for (const auto& ep : candidates) {
    tcp::acceptor a(ioc);
    a.open(ep.protocol(), ec);
    if (ec) {
      last = ec.message();
      continue;
    }
    if (ep.address().is_v6() && where.host.empty()) a.set_option(net::ip::v6_only(false), ec);
    a.set_option(tcp::acceptor::reuse_address(true), ec);
    a.bind(ep, ec);
    if (!ec) a.listen(net::socket_base::max_listen_connections, ec);
    if (ec) {
      last = "listen tcp " + endpointText(ep) + ": " + ec.message();
      continue;
    }
    out = std::move(a);
    return {};
  }
  return last;
}

}  // namespace

int runRelayService(const RelayOptions& options, PhoneFiles files) {
  auto where = parseListenAddress(options.listen);
  if (!where) {
    base::logLine("start-up failed: bad listen address " + options.listen);
    return 1;
  }
  // With a concurrency hint of 1, Asio keeps completions in the running thread's own queue
  // instead of waking another thread for each.
  const int threadCount = static_cast<int>(options.threads);
  net::io_context ioc(threadCount);

  std::unique_ptr<ssl::context> tls;
  if (!options.tlsCert.empty()) {
    tls = std::make_unique<ssl::context>(ssl::context::tls_server);
    boost::system::error_code ec;
    tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                     ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1,
                     ec);
    // No renegotiation, no session tickets (nothing to rotate), the server's suite order, and
    // for TLS 1.2 only forward-secret AEAD suites.
    SSL_CTX* raw = tls->native_handle();
    SSL_CTX_set_options(raw, SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_TICKET | SSL_OP_CIPHER_SERVER_PREFERENCE);
    SSL_CTX_set_num_tickets(raw, 0);
    SSL_CTX_set_session_cache_mode(raw, SSL_SESS_CACHE_OFF);
    if (SSL_CTX_set_cipher_list(raw, kTls12Ciphers) != 1) {
      base::logLine("start-up failed: TLS cipher list");
      return 1;
    }
    tls->use_certificate_chain_file(options.tlsCert, ec);
    if (ec) {
      base::logLine("start-up failed: certificate " + options.tlsCert + ": " + ec.message());
      return 1;
    }
    tls->use_private_key_file(options.tlsKey, ssl::context::pem, ec);
    if (ec) {
      base::logLine("start-up failed: key " + options.tlsKey + ": " + ec.message());
      return 1;
    }
  }

  tcp::acceptor acceptor(ioc);
  if (auto err = bindAcceptor(ioc, *where, acceptor); !err.empty()) {
    base::logLine("start-up failed: " + err);
    return 1;
  }
  boost::system::error_code ec;
  const auto local = acceptor.local_endpoint(ec);
  base::logLine(std::string("verdalo-relay " VERDALO_VERSION " listening on ") + (tls ? "https://" : "http://") +
                endpointText(local));

  // Every connection is a descriptor: take all the system allows, and serve no more
  // connections than fit.
  const std::uint64_t descriptors = raiseDescriptorLimit();
  const ConnectionFit fit = fitConnections(options.maxConns, kRefusalSlots, descriptors);
  if (!fit.fits) {
    base::logLine("event=limit max-conns=" + std::to_string(options.maxConns) +
                  " descriptors=" + std::to_string(descriptors) + " serving=" + std::to_string(fit.maxConns) +
                  " note=\"-max-conns does not fit the descriptor limit\"");
  }

  RelayContext ctx(options, std::move(files), [](std::string_view line) { base::logLine(line); });
  std::make_shared<Acceptor>(ioc, std::move(acceptor), ctx, tls.get(), fit.maxConns)->start();

  std::vector<std::thread> threads;
  for (int i = 1; i < threadCount; ++i) threads.emplace_back([&ioc] { ioc.run(); });
  ioc.run();
  for (auto& t : threads) t.join();
  return 0;
}

}  // namespace verdalo::relay_service
