// The relay link through a real HTTP proxy (Debian's tinyproxy, started here) and over TLS with
// certificates from a test CA made here with the openssl tool. Runs in a private mount namespace
// whose /etc/hosts maps relay.example.test to 127.0.0.1 (see tests.cmake), so a relay with a
// host name, which the proxy rules do not exempt the way they exempt loopback, stays on loopback.
#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "unit/relay_rig.h"
#include "unit/stub_relay.h"

// The process environment is the state these tests share: clearEnv and setEnv change it, the relay
// link reads it, and Tinyproxy hands it to its child through posix_spawnp. Each test therefore
// sets its variables before it builds a Rig and calls SetRemote(true), because a value set later
// would miss the first dial. A test then checks both ends: the relay for handshakes and upgrades,
// the proxy's log for CONNECT requests.
extern char** environ;

namespace verdalo::relay {
namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
namespace ssl = net::ssl;
namespace fs = std::filesystem;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;
using test_support::Rig;
using test_support::StubRelay;
using test_support::kPause;
using test_support::kWait;

/// The relay's host name, mapped to 127.0.0.1 by the test's own /etc/hosts.
constexpr const char* kRelayHost = "relay.example.test";

/// A fresh folder for this run's files.
fs::path workDir() {
  // The static initialiser runs once, so every caller gets the same folder. mkdtemp overwrites the
  // six X characters in place, which is why the template is a mutable std::string.
  static const fs::path dir = [] {
    std::string tmpl = (fs::temp_directory_path() / "verdalo-relay-net-XXXXXX").string();
    const char* made = mkdtemp(tmpl.data());
    if (!made) throw std::runtime_error("mkdtemp failed");
    return fs::path(made);
  }();
  return dir;
}

// The command goes through the shell, so callers can quote arguments such as the certificate
// subject. ASSERT_EQ returns only from this helper: after a failure the test is marked failed, but
// the caller goes on to its next statement.
void run(const std::string& command) {
  ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
}

// A file that can't be opened yields an empty string, so a proxy log that doesn't exist yet counts
// as holding no requests.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

/// Sets or clears one environment variable for the relay tasks started afterwards.
void setEnv(const char* name, const std::string& value) {
  // An empty value means "not set" rather than "set to nothing"; the loopback cases rely on this
  // to run without any no_proxy.
  if (value.empty()) {
    unsetenv(name);
  } else {
    setenv(name, value.c_str(), 1);
  }
}

/// Clears every proxy and trust variable the relay link reads.
void clearEnv() {
  for (const char* n : {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "NO_PROXY", "no_proxy",
                        "SSL_CERT_FILE", "SSL_CERT_DIR", "REQUEST_METHOD"}) {
    unsetenv(n);
  }
}

/// A loopback port nothing listens on right now.
int freePort() {
  // Binding port 0 makes the kernel choose a port. The acceptor closes on return, which leaves the
  // number free for tinyproxy to bind itself.
  net::io_context ioc;
  tcp::acceptor a(ioc, {net::ip::make_address("127.0.0.1"), 0});
  return a.local_endpoint().port();
}

// Makes a real TCP connection and drops it without sending a request. The error_code overload
// turns a refused connection into false instead of an exception, so this can be polled while the
// proxy starts.
bool accepts(int port) {
  net::io_context ioc;
  tcp::socket s(ioc);
  beast::error_code ec;
  s.connect({net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)}, ec);
  return !ec;
}

/// tinyproxy on a loopback port with its own configuration and log, stopped by its pid.
class Tinyproxy {
 public:
  // Writes the configuration, starts the process and waits up to kWait for its port to answer. A
  // failed start isn't reported here, so each test asserts running() first. basicAuth takes user
  // and password separated by a space, as the directive expects, whereas url() takes them joined
  // by a colon.
  explicit Tinyproxy(const std::string& name, const std::string& basicAuth = "") {
    port_ = freePort();
    const fs::path dir = workDir() / name;
    fs::create_directories(dir);
    log_ = dir / "tinyproxy.log";
    const fs::path conf = dir / "tinyproxy.conf";
    // The temporary stream is flushed and closed at the end of this statement, before tinyproxy
    // opens the file. The log settings matter to the tests, since connectsTo counts requests by
    // searching that log.
    std::ofstream(conf) << "Port " << port_ << "\nListen 127.0.0.1\nTimeout 30\nLogFile \"" << log_.string()
                        << "\"\nLogLevel Connect\nMaxClients 20\nAllow 127.0.0.1\n"
                        << (basicAuth.empty() ? "" : "BasicAuth " + basicAuth + "\n");
    // argv needs writable char pointers, so these strings own the buffers and must outlive the
    // spawn call. The -d flag keeps tinyproxy in the foreground; as a daemon it would fork, and
    // pid_ would name a parent that has already exited.
    std::string bin = "tinyproxy", d = "-d", c = "-c", confText = conf.string();
    char* argv[] = {bin.data(), d.data(), c.data(), confText.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int rc = posix_spawnp(&pid_, "tinyproxy", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number itself. Resetting pid_ to -1 makes running() false and
    // turns the destructor into a no-op.
    if (rc != 0) {
      pid_ = -1;
      return;
    }
    const auto end = std::chrono::steady_clock::now() + kWait;
    while (std::chrono::steady_clock::now() < end && !accepts(port_)) std::this_thread::sleep_for(50ms);
  }

  ~Tinyproxy() {
    // This guard matters because kill with pid -1 would signal every process the user may signal.
    // The waitpid below reaps the child, so no zombie is left behind.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }

  bool running() const { return pid_ > 0 && accepts(port_); }
  int port() const { return port_; }
  std::string url(const std::string& userinfo = "") const {
    return "http://" + (userinfo.empty() ? "" : userinfo + "@") + "127.0.0.1:" + std::to_string(port_);
  }
  /// How many CONNECT requests for host:port the proxy has logged.
  int connectsTo(const std::string& authority) const {
    const std::string log = readFile(log_);
    // The trailing " HTTP/1.1" ends the port number: without it, a search for port 80 would also
    // count requests for port 8080.
    const std::string needle = "CONNECT " + authority + " HTTP/1.1";
    int n = 0;
    for (auto pos = log.find(needle); pos != std::string::npos; pos = log.find(needle, pos + 1)) ++n;
    return n;
  }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  fs::path log_;
};

/// A test CA and server certificates signed by it, made once with the openssl tool.
struct Pki {
  // serverCert is signed by ca; otherCa signs nothing, so trusting it alone must make verification
  // fail.
  fs::path ca, otherCa, serverCert, serverKey;
};

// Built on first use and then shared by all TLS tests of the process. The steps depend on each
// other: the CA key and certificate must exist before the server request can be signed.
const Pki& pki() {
  static const Pki p = [] {
    const fs::path d = workDir() / "pki";
    fs::create_directories(d);
    // The -nodes option leaves the keys unencrypted, so neither openssl nor TlsRelay has to ask
    // for a passphrase.
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    auto ca = [&](const std::string& name, const std::string& cn) {
      run("openssl req -x509" + ec + " -keyout " + (d / (name + ".key")).string() + " -out " +
          (d / (name + ".pem")).string() + " -days 2 -subj '/CN=" + cn +
          "' -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign");
    };
    ca("ca", "Verdalo Test CA");
    ca("other-ca", "Verdalo Other Test CA");
    run("openssl req" + ec + " -keyout " + (d / "server.key").string() + " -out " + (d / "server.csr").string() +
        " -subj '/CN=" + std::string(kRelayHost) + "'");
    std::ofstream(d / "ext.cnf") << "subjectAltName=DNS:" << kRelayHost << "\n"
                                 << "extendedKeyUsage=serverAuth\n";
    run("openssl x509 -req -in " + (d / "server.csr").string() + " -CA " + (d / "ca.pem").string() +
        " -CAkey " + (d / "ca.key").string() + " -CAcreateserial -out " + (d / "server.pem").string() +
        " -days 2 -extfile " + (d / "ext.cnf").string());
    return Pki{d / "ca.pem", d / "other-ca.pem", d / "server.pem", d / "server.key"};
  }();
  return p;
}

/// A wss:// relay stand-in on 127.0.0.1: TLS with the test server certificate, then the
/// WebSocket handshake; counts TLS failures and keeps upgraded links open for messages.
class TlsRelay {
 public:
  // The acceptor is already listening once constructed, so port_ is known before any client dials.
  // The first accept is queued before the thread starts, so no other thread is using the acceptor
  // at that moment.
  TlsRelay() : ctx_(ssl::context::tls_server), acceptor_(ioc_, {net::ip::make_address("127.0.0.1"), 0}) {
    ctx_.use_certificate_chain_file(pki().serverCert.string());
    ctx_.use_private_key_file(pki().serverKey.string(), ssl::context::pem);
    port_ = acceptor_.local_endpoint().port();
    doAccept();
    thread_ = std::thread([this] { ioc_.run(); });
  }
  ~TlsRelay() {
    net::post(ioc_, [this] {
      beast::error_code ec;
      acceptor_.close(ec);
      for (auto& l : links_) beast::get_lowest_layer(*l).socket().close(ec);
    });
    work_.reset();
    ioc_.stop();
    // The handlers capture this, so the thread has to end before the members are destroyed.
    thread_.join();
  }

  int port() const { return port_; }
  // The counters are written on the io_context thread and read from the test's thread, hence the
  // lock here and in upgraded().
  int tlsFailures() {
    std::lock_guard lock(m_);
    return tlsFailures_;
  }
  int upgraded() {
    std::lock_guard lock(m_);
    return upgraded_;
  }
  // Polls every 10 ms without holding m_, because the predicates call upgraded() and
  // tlsFailures(), which take that non-recursive mutex themselves. The last call after the
  // deadline catches a change made during the final sleep.
  bool waitFor(const std::function<bool()>& pred) {
    const auto end = std::chrono::steady_clock::now() + kWait;
    while (std::chrono::steady_clock::now() < end) {
      if (pred()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return pred();
  }
  /// Sends a text message on the newest upgraded link.
  void sendLatest(const std::string& text) {
    // links_ has no lock; it is used from handlers on the io_context thread, so the send is posted
    // there too. Without an upgraded link the text is silently dropped, so wait for upgraded()
    // first.
    net::post(ioc_, [this, text] {
      if (links_.empty()) return;
      // The completion handler holds msg, keeping the bytes alive until the write ends. Beast
      // allows one pending write per stream, so sends on one link must not overlap.
      auto msg = std::make_shared<std::string>(text);
      links_.back()->async_write(net::buffer(*msg), [msg](beast::error_code, std::size_t) {});
    });
  }

 private:
  using Ws = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

  // Accepts one connection, starts its TLS handshake and at once queues the next accept, so a slow
  // or failing client doesn't hold up others. An accept error, such as a closed acceptor, ends the
  // chain.
  void doAccept() {
    acceptor_.async_accept([this](beast::error_code ec, tcp::socket socket) {
      if (ec) return;
      auto ws = std::make_shared<Ws>(beast::tcp_stream(std::move(socket)), ctx_);
      ws->next_layer().async_handshake(ssl::stream_base::server, [this, ws](beast::error_code ec) {
        // A client that rejects the certificate breaks off before finishing the handshake, so its
        // refusal shows up here as an error. Failures of the later WebSocket handshake are not
        // counted.
        if (ec) {
          std::lock_guard lock(m_);
          ++tlsFailures_;
          return;
        }
        ws->async_accept([this, ws](beast::error_code ec) {
          if (ec) return;
          {
            std::lock_guard lock(m_);
            ++upgraded_;
          }
          // upgraded_ rises just before the link is stored, yet a sendLatest posted on seeing the
          // new count still finds it: one thread runs all handlers, so the post waits until this
          // one returns.
          links_.push_back(ws);
          read(ws);
        });
      });
      doAccept();
    });
  }

  // Discards what arrives, but a read must stay pending because Beast answers pings and close
  // frames only while reading. The captured ws and buf live as long as the read; the first error
  // ends the loop.
  void read(const std::shared_ptr<Ws>& ws) {
    auto buf = std::make_shared<beast::flat_buffer>();
    ws->async_read(*buf, [this, ws, buf](beast::error_code ec, std::size_t) {
      if (!ec) read(ws);
    });
  }

  // Declared first and so destroyed last, after the acceptor and the streams that use it.
  net::io_context ioc_;
  // Keeps run() from returning when no operation is pending.
  net::executor_work_guard<net::io_context::executor_type> work_{ioc_.get_executor()};
  ssl::context ctx_;
  tcp::acceptor acceptor_;
  int port_ = 0;
  std::thread thread_;
  std::vector<std::shared_ptr<Ws>> links_;
  std::mutex m_;
  int tlsFailures_ = 0;
  int upgraded_ = 0;
};

class RelayNetwork : public ::testing::Test {
 protected:
  // Starts from an empty proxy and trust setup, so settings of the machine running the tests can't
  // change the route. The resolver check stops the test early if the host name would lead anywhere
  // but loopback.
  void SetUp() override {
    clearEnv();
    ASSERT_EQ(std::system(("getent hosts " + std::string(kRelayHost) + " | grep -q '^127\\.0\\.0\\.1 '").c_str()), 0)
        << kRelayHost << " must resolve to 127.0.0.1 in this test's namespace";
  }
  void TearDown() override { clearEnv(); }
};

std::string wsBase(const std::string& host, int port) {
  return "ws://" + host + ":" + std::to_string(port);
}

// The CONNECT count shows that the link took the proxy, and did so once; the message afterwards
// shows that the tunnel carries data through to the device.
TEST_F(RelayNetwork, ProxyCarriesTheLinkThroughConnect) {
  Tinyproxy proxy("plain");
  ASSERT_TRUE(proxy.running());
  StubRelay relay(StubRelay::Mode::Upgrade);
  const std::string authority = std::string(kRelayHost) + ":" + std::to_string(relay.port());
  setEnv("HTTP_PROXY", proxy.url());
  Rig rig(wsBase(kRelayHost, relay.port()));
  rig.server->SetRemote(true);
  ASSERT_TRUE(relay.waitUpgraded(0, kWait));
  ASSERT_TRUE(rig.waitLinked(true));
  EXPECT_EQ(proxy.connectsTo(authority), 1);
  ASSERT_TRUE(relay.send(0, R"({"t":"rclick"})"));
  ASSERT_TRUE(rig.device->waitFor("ClickRight"));
}

TEST_F(RelayNetwork, NoProxyIsHonouredAndLoopbackNeverGoesThroughTheProxy) {
  Tinyproxy proxy("bypass");
  ASSERT_TRUE(proxy.running());
  StubRelay relay(StubRelay::Mode::Upgrade);
  setEnv("http_proxy", proxy.url());
  struct Case {
    std::string host, noProxy;
  };
  // The first three cases exempt the host by bare parent domain, by a dotted entry after a comma
  // and space, and by wildcard. The last two leave no_proxy unset, so only the built-in loopback
  // rule can keep them off the proxy.
  const Case cases[] = {{kRelayHost, "example.test"},
                        {kRelayHost, "other.test, .example.test"},
                        {kRelayHost, "*"},
                        {"127.0.0.1", ""},
                        {"localhost", ""}};
  std::size_t linked = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host + " NO_PROXY=" + c.noProxy);
    setEnv("no_proxy", c.noProxy);
    Rig rig(wsBase(c.host, relay.port()));
    rig.server->SetRemote(true);
    // linked counts the earlier links and so is the zero-based index of the next one: the third
    // case waits for index 2.
    ASSERT_TRUE(relay.waitUpgraded(linked, kWait));
    ASSERT_TRUE(rig.waitLinked(true));
    ++linked;
  }
  EXPECT_EQ(proxy.connectsTo(std::string(kRelayHost) + ":" + std::to_string(relay.port())), 0);
  EXPECT_EQ(proxy.connectsTo("127.0.0.1:" + std::to_string(relay.port())), 0);
  EXPECT_EQ(proxy.connectsTo("localhost:" + std::to_string(relay.port())), 0);
}

TEST_F(RelayNetwork, ProxyCredentialsComeFromTheProxyAddress) {
  Tinyproxy proxy("auth", "verdalo s3cr3t");
  ASSERT_TRUE(proxy.running());
  StubRelay relay(StubRelay::Mode::Upgrade);
  const std::string authority = std::string(kRelayHost) + ":" + std::to_string(relay.port());
  {
    // Wrong password: the proxy refuses, no link, the dial is retried.
    setEnv("HTTP_PROXY", proxy.url("verdalo:wrong"));
    Rig rig(wsBase(kRelayHost, relay.port()));
    rig.server->SetRemote(true);
    std::this_thread::sleep_for(kPause * 5);
    EXPECT_FALSE(rig.linked());
    EXPECT_TRUE(relay.conns().empty());
    EXPECT_GE(proxy.connectsTo(authority), 2);  // asked, refused, asked again after the pause
  }
  // Gives an attempt still under way when the first Rig ended time to reach the log, so it lands
  // in the baseline below. If refused is 3, the good password must bring the count to exactly 4.
  std::this_thread::sleep_for(kPause * 2);
  const int refused = proxy.connectsTo(authority);
  {
    setEnv("HTTP_PROXY", proxy.url("verdalo:s3cr3t"));
    Rig rig(wsBase(kRelayHost, relay.port()));
    rig.server->SetRemote(true);
    ASSERT_TRUE(relay.waitUpgraded(0, kWait));
    ASSERT_TRUE(rig.waitLinked(true));
    EXPECT_EQ(proxy.connectsTo(authority), refused + 1);
  }
}

TEST_F(RelayNetwork, TlsWithTheTestCaTrusted) {
  TlsRelay relay;
  setEnv("SSL_CERT_FILE", pki().ca.string());
  Rig rig("wss://" + std::string(kRelayHost) + ":" + std::to_string(relay.port()));
  rig.server->SetRemote(true);
  ASSERT_TRUE(relay.waitFor([&] { return relay.upgraded() == 1; }));
  ASSERT_TRUE(rig.waitLinked(true));
  relay.sendLatest(R"({"t":"click"})");
  ASSERT_TRUE(rig.device->waitFor("ClickLeft"));
  EXPECT_EQ(relay.tlsFailures(), 0);
}

// The server's failure count runs on across both cases, so each case measures against a baseline.
// If the first ends at 3 failures, the second must reach 5.
TEST_F(RelayNetwork, TlsFailsForAWrongHostNameOrAnUntrustedCa) {
  TlsRelay relay;
  struct Case {
    const char* what;
    std::string host;
    fs::path caFile;
  };
  // 127.0.0.1 reaches the same server, whose certificate names only relay.example.test.
  const Case cases[] = {{"wrong host name", "127.0.0.1", pki().ca},
                        {"untrusted CA", kRelayHost, pki().otherCa}};
  int failures = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    setEnv("SSL_CERT_FILE", c.caFile.string());
    Rig rig("wss://" + c.host + ":" + std::to_string(relay.port()));
    rig.server->SetRemote(true);
    // Two refused handshakes: the failure is retried after the pause like any other.
    ASSERT_TRUE(relay.waitFor([&] { return relay.tlsFailures() >= failures + 2; }));
    failures = relay.tlsFailures();
    EXPECT_FALSE(rig.linked());
    EXPECT_EQ(relay.upgraded(), 0);
    // Stops the dialling and waits two pauses before taking the baseline again, so a late failure
    // of this case isn't credited to the next.
    rig.server->SetRemote(false);
    std::this_thread::sleep_for(kPause * 2);
    failures = relay.tlsFailures();
  }
}

// The proxy only relays bytes after CONNECT, so the TLS handshake still runs between the link and
// TlsRelay, and the test CA has to be trusted just as without a proxy.
TEST_F(RelayNetwork, TlsThroughTheProxy) {
  Tinyproxy proxy("tls");
  ASSERT_TRUE(proxy.running());
  TlsRelay relay;
  setEnv("SSL_CERT_FILE", pki().ca.string());
  setEnv("HTTPS_PROXY", proxy.url());
  setEnv("HTTP_PROXY", "http://127.0.0.1:9");  // for ws:// only: must not be used for wss://
  Rig rig("wss://" + std::string(kRelayHost) + ":" + std::to_string(relay.port()));
  rig.server->SetRemote(true);
  ASSERT_TRUE(relay.waitFor([&] { return relay.upgraded() == 1; }));
  ASSERT_TRUE(rig.waitLinked(true));
  EXPECT_EQ(proxy.connectsTo(std::string(kRelayHost) + ":" + std::to_string(relay.port())), 1);
}

}  // namespace
}  // namespace verdalo::relay
