// The listener of verdalo-relay: binds, applies the connection limits at accept, and runs the
// I/O context on its threads.
#include "relay_service/listener.h"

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

std::string endpointText(const tcp::endpoint& e) {
  const std::string a = e.address().to_string();
  return (e.address().is_v6() ? "[" + a + "]" : a) + ":" + std::to_string(e.port());
}

/// Accepts connections one after another and hands each to its session.
class Acceptor : public std::enable_shared_from_this<Acceptor> {
 public:
  Acceptor(net::io_context& ioc, tcp::acceptor acceptor, RelayContext& ctx, ssl::context* tls)
      : ioc_(ioc), acceptor_(std::move(acceptor)), ctx_(ctx), tls_(tls),
        limiter_(ctx.options.maxNewPerSec), retry_(ioc) {}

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
    Refusal refusal = Refusal::None;
    if (open > ctx_.options.maxConns) {
      if (open > ctx_.options.maxConns + kRefusalSlots) return;  // the slot closes it uncounted
      refusal = Refusal::ServerFull;
    } else if (!ec && !limiter_.allow(peer.address().to_string(), RateLimiter::Clock::now())) {
      refusal = Refusal::TooManyNew;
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
  RateLimiter limiter_;
  net::steady_timer retry_;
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

  RelayContext ctx(options, std::move(files), [](std::string_view line) { base::logLine(line); });
  std::make_shared<Acceptor>(ioc, std::move(acceptor), ctx, tls.get())->start();

  std::vector<std::thread> threads;
  for (int i = 1; i < threadCount; ++i) threads.emplace_back([&ioc] { ioc.run(); });
  ioc.run();
  for (auto& t : threads) t.join();
  return 0;
}

}  // namespace verdalo::relay_service
