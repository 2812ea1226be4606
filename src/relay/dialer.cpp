// The relay dialler: one asynchronous dial at a time per call, bounded by the budget timer.
#include "relay/dialer.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "relay/link_connection_beast.h"
#include "relay/relay_url.h"
#include "relay/tls_trust.h"
#include "transport/websocket_options.h"

namespace verdalo::relay {

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;

/// Largest CONNECT answer header accepted from a proxy, bytes.
constexpr std::uint32_t kMaxProxyHeader = 16 * 1024;

/// The TLS client context of one relay task: the PC's default trust, peer verification on.
std::shared_ptr<ssl::context> makeTlsContext() {
#ifdef _WIN32
  // No openssl.cnf is read, so no file decides which modules the library loads.
  OPENSSL_init_ssl(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
#endif
  auto ctx = std::make_shared<ssl::context>(ssl::context::tls_client);
  SSL_CTX_set_min_proto_version(ctx->native_handle(), TLS1_2_VERSION);
  ctx->set_verify_mode(ssl::verify_peer);
  useDefaultTrust(ctx->native_handle());
  return ctx;
}

/// One dial, from lookup to upgrade. Lives until its last handler has run.
class DialOp : public std::enable_shared_from_this<DialOp> {
 public:
  DialOp(net::any_io_executor ex, const DialSettings& settings, std::shared_ptr<ssl::context> tls,
         RelayAddress address, std::function<void(DialOutcome)> done)
      : ex_(ex), settings_(settings), tlsContext_(std::move(tls)), address_(std::move(address)),
        done_(std::move(done)), resolver_(ex), budget_(ex) {}

  void start() {
    budget_.expires_after(settings_.budget);
    budget_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (!ec) self->fail("time limit passed");
    });
    proxy_ = proxyFor(settings_.proxy, address_.secure, address_.host, address_.port);
    if (!proxy_.error.empty()) return fail(proxy_.error);
    const std::string& host = proxy_.direct ? address_.host : proxy_.host;
    const std::string& port = proxy_.direct ? address_.port : proxy_.port;
    resolver_.async_resolve(host, port,
                            [self = shared_from_this()](beast::error_code ec, tcp::resolver::results_type r) {
                              self->onResolve(ec, std::move(r));
                            });
  }

 private:
  void onResolve(beast::error_code ec, tcp::resolver::results_type results) {
    if (finished_) return;
    if (ec) return fail("lookup: " + ec.message());
    tcp_ = std::make_unique<beast::tcp_stream>(ex_);
    tcp_->async_connect(results, [self = shared_from_this()](beast::error_code ec, const tcp::endpoint&) {
      self->onConnect(ec);
    });
  }

  void onConnect(beast::error_code ec) {
    if (finished_) return;
    if (ec) return fail("connect: " + ec.message());
    tcp_->socket().set_option(tcp::no_delay(true), ec);
    if (proxy_.direct) return startUpgrade();
    connectRequest_.method(http::verb::connect);
    connectRequest_.version(11);
    connectRequest_.target(authorityOf(address_));
    connectRequest_.set(http::field::host, authorityOf(address_));
    if (!proxy_.authorization.empty()) {
      connectRequest_.set(http::field::proxy_authorization, proxy_.authorization);
    }
    http::async_write(*tcp_, connectRequest_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->onConnectWritten(ec);
    });
  }

  void onConnectWritten(beast::error_code ec) {
    if (finished_) return;
    if (ec) return fail("proxy: " + ec.message());
    connectAnswer_.emplace();
    connectAnswer_->skip(true);  // an answer to CONNECT has no body
    connectAnswer_->header_limit(kMaxProxyHeader);
    http::async_read_header(*tcp_, proxyBuffer_, *connectAnswer_,
                            [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              self->onConnectAnswer(ec);
                            });
  }

  void onConnectAnswer(beast::error_code ec) {
    if (finished_) return;
    if (ec) return fail("proxy: " + ec.message());
    const unsigned status = connectAnswer_->get().result_int();
    if (status < 200 || status > 299) return fail("proxy answered " + std::to_string(status));
    // The relay speaks only after our request, so nothing may follow the proxy's answer yet.
    if (proxyBuffer_.size() != 0) return fail("proxy: unexpected bytes after its answer");
    startUpgrade();
  }

  void startUpgrade() {
    if (!address_.secure) {
      plain_ = std::make_unique<PlainWs>(std::move(*tcp_));
      tcp_.reset();
      return handshake(*plain_);
    }
    tls_ = std::make_unique<TlsWs>(std::move(*tcp_), *tlsContext_);
    tcp_.reset();
    SSL* ssl = tls_->next_layer().native_handle();
    // SNI carries host names only, never address literals.
    if (!address_.hostIsIp) SSL_set_tlsext_host_name(ssl, address_.host.c_str());
    if (!expectHost(ssl, address_.host, address_.hostIsIp)) return fail("tls: cannot check this host name");
    tls_->next_layer().async_handshake(ssl::stream_base::client,
                                       [self = shared_from_this()](beast::error_code ec) {
                                         if (self->finished_) return;
                                         if (ec) return self->fail("tls: " + ec.message() + self->verifyFailure());
                                         self->handshake(*self->tls_);
                                       });
  }

  /// Why the server's certificate was refused, as " (reason)"; empty when it was not.
  std::string verifyFailure() {
    const long result = SSL_get_verify_result(tls_->next_layer().native_handle());
    if (result == X509_V_OK) return {};
    return std::string(" (") + X509_verify_cert_error_string(result) + ")";
  }

  template <class Ws>
  void handshake(Ws& ws) {
    // The dial's budget timer bounds the upgrade.
    transport::useOwnTimers(ws);
    ws.async_handshake(upgradeAnswer_, address_.hostHeader, address_.target,
                       [self = shared_from_this()](beast::error_code ec) { self->onUpgraded(ec); });
  }

  void onUpgraded(beast::error_code ec) {
    if (finished_) return;
    if (ec) {
      const unsigned status = upgradeAnswer_.result_int();
      return fail("upgrade: " + ec.message() + (status ? " (status " + std::to_string(status) + ")" : ""));
    }
    finished_ = true;
    budget_.cancel();
    DialOutcome out;
    out.link = plain_ ? makeLinkConnection(std::move(plain_)) : makeLinkConnection(std::move(tls_));
    complete(std::move(out));
  }

  void fail(std::string why) {
    if (finished_) return;
    finished_ = true;
    budget_.cancel();
    resolver_.cancel();
    beast::error_code ignored;
    if (tcp_) tcp_->socket().close(ignored);
    if (plain_) beast::get_lowest_layer(*plain_).socket().close(ignored);
    if (tls_) beast::get_lowest_layer(*tls_).socket().close(ignored);
    complete(DialOutcome{nullptr, std::move(why)});
  }

  /// Hands the outcome over from a fresh handler, never from inside the caller's dial().
  void complete(DialOutcome out) {
    net::post(ex_, [done = std::move(done_), out = std::move(out)]() mutable { done(std::move(out)); });
  }

  net::any_io_executor ex_;
  const DialSettings& settings_;
  std::shared_ptr<ssl::context> tlsContext_;
  RelayAddress address_;
  std::function<void(DialOutcome)> done_;
  tcp::resolver resolver_;
  net::steady_timer budget_;
  ProxyChoice proxy_;
  std::unique_ptr<beast::tcp_stream> tcp_;
  std::unique_ptr<PlainWs> plain_;
  std::unique_ptr<TlsWs> tls_;
  http::request<http::empty_body> connectRequest_;
  std::optional<http::response_parser<http::empty_body>> connectAnswer_;
  beast::flat_buffer proxyBuffer_;
  websocket::response_type upgradeAnswer_;
  bool finished_ = false;
};

}  // namespace

struct Dialer::Impl {
  net::any_io_executor executor;
  DialSettings settings;
  std::shared_ptr<ssl::context> tls;
};

Dialer::Dialer(net::any_io_executor executor, DialSettings settings)
    : impl_(std::make_shared<Impl>(Impl{std::move(executor), std::move(settings), nullptr})) {}

Dialer::~Dialer() = default;

void Dialer::dial(const std::string& url, std::function<void(DialOutcome)> done) {
  // Runs on the executor: the operation's first steps start here.
  auto address = parseRelayAddress(url);
  if (!address) {
    net::post(impl_->executor, [done = std::move(done)] { done(DialOutcome{nullptr, "not a ws:// or wss:// address"}); });
    return;
  }
  if (address->secure && !impl_->tls) impl_->tls = makeTlsContext();
  // The operation keeps the settings alive through the Impl it was given.
  auto impl = impl_;
  auto op = std::make_shared<DialOp>(impl->executor, impl->settings, impl->tls, std::move(*address),
                                     [impl, done = std::move(done)](DialOutcome out) { done(std::move(out)); });
  op->start();
}

}  // namespace verdalo::relay
