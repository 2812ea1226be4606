// The relay dialler: one asynchronous dial at a time per call, bounded by the budget timer.
#include "relay/dialer.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "base/console.h"
#include "base/texts.h"
#include "pairing/credentials.h"
#include "protocol/relay_host.h"
#include "relay/link_connection_beast.h"
#include "relay/proxy_settings.h"
#include "relay/relay_url.h"
#include "relay/socks5.h"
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

/// This process's host secret as lowercase hexadecimal: made once, from the secure random
/// source the pairing token comes from, and never written anywhere but the upgrade's header.
const std::string& hostSecret() {
  static const std::string secret = [] {
    std::array<std::uint8_t, protocol::kHostSecretBytes> raw{};
    pairing::secureRandom(raw);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (std::uint8_t b : raw) hex += {kDigits[b >> 4], kDigits[b & 15]};
    return hex;
  }();
  return secret;
}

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

/// Sets SNI and the name the peer's certificate must carry on one TLS connection.
bool expectPeer(SSL* ssl, const std::string& host, bool hostIsIp) {
  // SNI carries host names only, never address literals.
  if (!hostIsIp) SSL_set_tlsext_host_name(ssl, host.c_str());
  return expectHost(ssl, host, hostIsIp);
}

/// One dial, from lookup to upgrade. Lives until its last handler has run.
class DialOp : public std::enable_shared_from_this<DialOp> {
 public:
  DialOp(net::any_io_executor ex, const DialSettings& settings, std::shared_ptr<ssl::context> tls,
         RelayAddress address, ProxyChoice proxy, std::function<void(DialOutcome)> done)
      : ex_(ex), settings_(settings), tlsContext_(std::move(tls)), address_(std::move(address)),
        proxy_(std::move(proxy)), done_(std::move(done)), resolver_(ex), budget_(ex) {}

  void start() {
    budget_.expires_after(settings_.budget);
    budget_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (!ec) self->fail("time limit passed");
    });
    if (!proxy_.error.empty()) return fail("proxy: " + proxy_.error);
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
    if (ec) return fail(std::string(proxy_.direct ? "" : "proxy ") + "lookup: " + ec.message());
    tcp_ = std::make_unique<beast::tcp_stream>(ex_);
    tcp_->async_connect(results, [self = shared_from_this()](beast::error_code ec, const tcp::endpoint&) {
      self->onConnect(ec);
    });
  }

  void onConnect(beast::error_code ec) {
    if (finished_) return;
    if (ec) return fail(std::string(proxy_.direct ? "" : "proxy ") + "connect: " + ec.message());
    tcp_->socket().set_option(tcp::no_delay(true), ec);
    if (proxy_.direct) return startUpgrade();
    switch (proxy_.kind) {
      case ProxyKind::http: return sendConnect(*tcp_);
      case ProxyKind::https: return startProxyTls();
      case ProxyKind::socks5:
      case ProxyKind::socks5h: return socksGreet();
    }
  }

  // --- https:// proxy: TLS to the proxy itself, checked like the relay's own ---

  void startProxyTls() {
    proxyTls_ = std::make_unique<ProxyTls>(std::move(*tcp_), *tlsContext_);
    tcp_.reset();
    if (!expectPeer(proxyTls_->native_handle(), proxy_.host, proxy_.hostIsIp)) {
      return fail("proxy tls: cannot check this host name");
    }
    proxyTls_->async_handshake(ssl::stream_base::client, [self = shared_from_this()](beast::error_code ec) {
      if (self->finished_) return;
      if (ec) return self->fail("proxy tls: " + ec.message());
      self->sendConnect(*self->proxyTls_);
    });
  }

  // --- http:// and https:// proxies: CONNECT ---

  template <class Stream>
  void sendConnect(Stream& stream) {
    connectRequest_.method(http::verb::connect);
    connectRequest_.version(11);
    connectRequest_.target(authorityOf(address_));
    connectRequest_.set(http::field::host, authorityOf(address_));
    if (!proxy_.authorization.empty()) {
      connectRequest_.set(http::field::proxy_authorization, proxy_.authorization);
    }
    http::async_write(stream, connectRequest_, [self = shared_from_this(), &stream](beast::error_code ec, std::size_t) {
      self->onConnectWritten(stream, ec);
    });
  }

  template <class Stream>
  void onConnectWritten(Stream& stream, beast::error_code ec) {
    if (finished_) return;
    if (ec) return fail("proxy: " + ec.message());
    connectAnswer_.emplace();
    connectAnswer_->skip(true);  // an answer to CONNECT has no body
    connectAnswer_->header_limit(kMaxProxyHeader);
    http::async_read_header(stream, proxyBuffer_, *connectAnswer_,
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

  // --- socks5:// and socks5h:// proxies ---

  bool socksWithPassword() const { return !proxy_.user.empty(); }

  /// Writes socksOut_, then reads want bytes into socksIn_, then calls next.
  void socksExchange(std::size_t want, void (DialOp::*next)()) {
    net::async_write(*tcp_, net::buffer(socksOut_),
                     [self = shared_from_this(), want, next](beast::error_code ec, std::size_t) {
                       if (self->finished_) return;
                       if (ec) return self->fail("socks5: " + ec.message());
                       self->socksRead(want, next);
                     });
  }

  void socksRead(std::size_t want, void (DialOp::*next)()) {
    socksIn_.assign(want, '\0');
    net::async_read(*tcp_, net::buffer(socksIn_), [self = shared_from_this(), next](beast::error_code ec, std::size_t) {
      if (self->finished_) return;
      if (ec) return self->fail("socks5: " + ec.message());
      ((*self).*next)();
    });
  }

  void socksGreet() {
    socksOut_ = socks5::greeting(socksWithPassword());
    socksExchange(socks5::kChoiceSize, &DialOp::onSocksMethod);
  }

  void onSocksMethod() {
    std::string why;
    const auto method = socks5::chosenMethod(socksIn_, socksWithPassword(), why);
    if (!method) return fail("socks5: " + why);
    if (*method == socks5::kNoAuth) return socksConnect();
    socksOut_ = socks5::passwordRequest(proxy_.user, proxy_.password);
    socksExchange(socks5::kChoiceSize, &DialOp::onSocksPassword);
  }

  void onSocksPassword() {
    std::string why;
    if (!socks5::passwordAccepted(socksIn_, why)) return fail("socks5: " + why);
    socksConnect();
  }

  void socksConnect() {
    // socks5h:// hands the name to the proxy; socks5:// resolves it here first.
    if (proxy_.kind == ProxyKind::socks5h || address_.hostIsIp) return socksRequest(address_.host);
    resolver_.async_resolve(address_.host, address_.port,
                            [self = shared_from_this()](beast::error_code ec, tcp::resolver::results_type r) {
                              if (self->finished_) return;
                              if (ec || r.empty()) return self->fail("lookup: " + (ec ? ec.message() : "no address"));
                              self->socksRequest(r.begin()->endpoint().address().to_string());
                            });
  }

  void socksRequest(const std::string& host) {
    const auto request = socks5::connectRequest(host, static_cast<std::uint16_t>(std::stoi(address_.port)));
    if (!request) return fail("socks5: the relay's host name is too long");
    socksOut_ = *request;
    socksExchange(socks5::kReplyHeadSize, &DialOp::onSocksReplyHead);
  }

  void onSocksReplyHead() {
    std::string why;
    const auto rest = socks5::replyRestSize(socksIn_, why);
    if (!rest) return fail("socks5: " + why);
    socksRead(*rest, &DialOp::startUpgrade);
  }

  // --- the relay: TLS for wss://, then the WebSocket upgrade ---

  void startUpgrade() {
    if (proxyTls_) {
      if (!address_.secure) {
        tls_ = std::make_unique<TlsWs>(std::move(*proxyTls_));
        proxyTls_.reset();
        return handshake(*tls_);
      }
      tlsInTls_ = std::make_unique<TlsInTlsWs>(std::move(*proxyTls_), *tlsContext_);
      proxyTls_.reset();
      return startRelayTls(*tlsInTls_);
    }
    if (!address_.secure) {
      plain_ = std::make_unique<PlainWs>(std::move(*tcp_));
      tcp_.reset();
      return handshake(*plain_);
    }
    tls_ = std::make_unique<TlsWs>(std::move(*tcp_), *tlsContext_);
    tcp_.reset();
    startRelayTls(*tls_);
  }

  template <class Ws>
  void startRelayTls(Ws& ws) {
    if (!expectPeer(ws.next_layer().native_handle(), address_.host, address_.hostIsIp)) {
      return fail("tls: cannot check this host name");
    }
    ws.next_layer().async_handshake(ssl::stream_base::client, [self = shared_from_this(), &ws](beast::error_code ec) {
      if (self->finished_) return;
      if (ec) return self->fail("tls: " + ec.message() + verifyFailure(ws.next_layer().native_handle()));
      self->handshake(ws);
    });
  }

  /// Why the server's certificate was refused, as " (reason)"; empty when it was not.
  static std::string verifyFailure(SSL* ssl) {
    const long result = SSL_get_verify_result(ssl);
    if (result == X509_V_OK) return {};
    return std::string(" (") + X509_verify_cert_error_string(result) + ")";
  }

  template <class Ws>
  void handshake(Ws& ws) {
    // The dial's budget timer bounds the upgrade.
    transport::useOwnTimers(ws);
    // The room is claimed with the secret only this process has; a header, so that no URL
    // (kept by proxies and logs) carries it. A relay that does not know it ignores it. The PC
    // takes one phone at a time, as on the LAN: a newer phone replaces the older.
    ws.set_option(websocket::stream_base::decorator([](websocket::request_type& req) {
      req.set(protocol::kHostSecretHeader, hostSecret());
      req.set(protocol::kOnePhoneHeader, "1");
    }));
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
    if (plain_) {
      out.link = makeLinkConnection(std::move(plain_));
    } else if (tls_) {
      out.link = makeLinkConnection(std::move(tls_));
    } else {
      out.link = makeLinkConnection(std::move(tlsInTls_));
    }
    complete(std::move(out));
  }

  void fail(std::string why) {
    if (finished_) return;
    finished_ = true;
    budget_.cancel();
    resolver_.cancel();
    beast::error_code ignored;
    if (tcp_) tcp_->socket().close(ignored);
    if (proxyTls_) beast::get_lowest_layer(*proxyTls_).socket().close(ignored);
    if (plain_) beast::get_lowest_layer(*plain_).socket().close(ignored);
    if (tls_) beast::get_lowest_layer(*tls_).socket().close(ignored);
    if (tlsInTls_) beast::get_lowest_layer(*tlsInTls_).socket().close(ignored);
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
  ProxyChoice proxy_;
  std::function<void(DialOutcome)> done_;
  tcp::resolver resolver_;
  net::steady_timer budget_;
  std::unique_ptr<beast::tcp_stream> tcp_;
  std::unique_ptr<ProxyTls> proxyTls_;
  std::unique_ptr<PlainWs> plain_;
  std::unique_ptr<TlsWs> tls_;
  std::unique_ptr<TlsInTlsWs> tlsInTls_;
  http::request<http::empty_body> connectRequest_;
  std::optional<http::response_parser<http::empty_body>> connectAnswer_;
  beast::flat_buffer proxyBuffer_;
  std::string socksOut_;
  std::string socksIn_;
  websocket::response_type upgradeAnswer_;
  bool finished_ = false;
};

}  // namespace

struct Dialer::Impl {
  net::any_io_executor executor;
  DialSettings settings;
  std::shared_ptr<ssl::context> tls;
  std::optional<SystemProxy> system;  ///< the system's answer, read at the first dial that needs it

  /// The proxy for one dial: the variables where any names a proxy, else the system's settings.
  ProxyChoice proxyFor(const std::string& url, const RelayAddress& a) {
    if (settings.proxy.namesAProxy() || !settings.systemProxy) {
      return relay::proxyFor(settings.proxy, a.secure, a.host, a.port);
    }
    if (!system) {
      system = systemProxyFor(url, a.secure, a.host, a.port);
      if (!system->note.empty()) base::logLine(base::say(base::Text::kRelayProxyNote, {system->note}));
    }
    return system->choice;
  }
};

Dialer::Dialer(net::any_io_executor executor, DialSettings settings)
    : impl_(std::make_shared<Impl>(Impl{std::move(executor), std::move(settings), nullptr, std::nullopt})) {}

Dialer::~Dialer() = default;

void Dialer::dial(const std::string& url, std::function<void(DialOutcome)> done) {
  // Runs on the executor: the operation's first steps start here.
  auto address = parseRelayAddress(url);
  if (!address) {
    net::post(impl_->executor, [done = std::move(done)] { done(DialOutcome{nullptr, "not a ws:// or wss:// address"}); });
    return;
  }
  auto proxy = impl_->proxyFor(url, *address);
  const bool proxyTls = !proxy.direct && proxy.error.empty() && proxy.kind == ProxyKind::https;
  if ((address->secure || proxyTls) && !impl_->tls) impl_->tls = makeTlsContext();
  // The operation keeps the settings alive through the Impl it was given.
  auto impl = impl_;
  auto op = std::make_shared<DialOp>(impl->executor, impl->settings, impl->tls, std::move(*address),
                                     std::move(proxy),
                                     [impl, done = std::move(done)](DialOutcome out) { done(std::move(out)); });
  op->start();
}

}  // namespace verdalo::relay
