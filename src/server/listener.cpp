// The listener: transport's accept loop (the serving task), graceful shutdown on quit, and done.
#include "server/listener.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "base/console.h"
#include "server/http_session.h"
#include "server/server.h"
#include "transport/accept_loop.h"
#include "transport/descriptor_budget.h"

namespace verdalo::server {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using transport::Connection;

namespace {

/// Pause before accepting again after a failed accept (too many open files, say).
constexpr auto kAcceptRetryPause = std::chrono::milliseconds(50);

class AsioListener : public Listener, public SessionRegistry,
                     public std::enable_shared_from_this<AsioListener> {
 public:
  AsioListener(Server& server, const ServerOptions& options)
      : server_(server), options_(options), acceptor_(ioc_), deadline_(ioc_),
        connectionLimit_(std::max<std::size_t>(
            transport::fitConnections(options.maxConnections, 0, transport::descriptorLimit()).maxConns,
            1)) {}

  std::string Bind(int& port) override {
    boost::system::error_code ec;
    tcp::endpoint ep(net::ip::address_v4::any(), 0);
    acceptor_.open(ep.protocol(), ec);
    if (!ec) acceptor_.bind(ep, ec);
    if (!ec) acceptor_.listen(net::socket_base::max_listen_connections, ec);
    if (ec) return "listen tcp 0.0.0.0:0: " + ec.message();
    port = acceptor_.local_endpoint().port();
    return {};
  }

  void Start() override {
    auto self = shared_from_this();
    transport::AcceptLoopOptions o;
    o.retryPause = kAcceptRetryPause;
    o.failed = [](const std::string& error, std::size_t count) {
      base::logLine("http server: accept tcp: " + error + " (" + std::to_string(count) + "x)");
    };
    o.ended = [self] { self->server_.done.Close(); };
    // Over the limit a connection is still served: the oldest goes instead (add below).
    loop_ = transport::AcceptLoop::start(
        ioc_, std::move(acceptor_), count_, std::move(o), [self](transport::AcceptedConnection c) {
          startHttpSession(self->server_, *self, std::move(c.socket), std::move(c.peer),
                           self->options_.bodyLimit, self->options_.requestTimeout);
        });
    server_.quit.OnClose([self] { net::post(self->ioc_, [self] { self->shutdown(); }); });
    for (int i = 0; i < std::max(1, options_.threads); ++i) {
      std::thread([self] { self->ioc_.run(); }).detach();
    }
  }

  std::uint64_t add(const std::shared_ptr<Connection>& c) override {
    std::shared_ptr<Connection> oldest;
    std::uint64_t seq = 0;
    {
      std::lock_guard lock(m_);
      seq = nextSeq_++;
      sessions_[seq] = c;
      // Over the limit, the oldest connection goes when idle, so a flood of idle or slow
      // connections never keeps a real phone or the host page out.
      if (sessions_.size() > connectionLimit_) {
        for (auto it = sessions_.begin(); it != sessions_.end() && !oldest; ++it) {
          if (!evicted_.contains(it->first)) {
            oldest = it->second.lock();
            evicted_.insert(it->first);
          }
        }
      }
    }
    if (oldest) oldest->closeWhenIdle();
    return seq;
  }
  void remove(std::uint64_t id) override {
    std::lock_guard lock(m_);
    sessions_.erase(id);
    evicted_.erase(id);
  }
  bool shuttingDown() const override {
    std::lock_guard lock(m_);
    return shuttingDown_;
  }

 private:
  /// Stops accepting, closes idle connections, and closes the rest at the deadline.
  void shutdown() {
    loop_->stop();
    for (auto& s : openSessions(true)) s->closeWhenIdle();
    deadline_.expires_after(options_.shutdownDeadline);
    deadline_.async_wait([self = shared_from_this()](boost::system::error_code) {
      for (auto& s : self->openSessions(false)) s->closeNow();
    });
  }

  /// The connections open now; stopping marks the server as shutting down first.
  std::vector<std::shared_ptr<Connection>> openSessions(bool stopping) {
    std::vector<std::shared_ptr<Connection>> open;
    std::lock_guard lock(m_);
    if (stopping) shuttingDown_ = true;
    for (auto& [_, weak] : sessions_) {
      if (auto s = weak.lock()) open.push_back(s);
    }
    return open;
  }

  Server& server_;
  ServerOptions options_;
  net::io_context ioc_;
  tcp::acceptor acceptor_;  ///< bound here, then handed to the loop
  transport::ConnectionCount count_;
  std::shared_ptr<transport::AcceptLoop> loop_;
  net::steady_timer deadline_;
  mutable std::mutex m_;
  std::map<std::uint64_t, std::weak_ptr<Connection>> sessions_;  // by age, oldest first
  std::set<std::uint64_t> evicted_;  // asked to close when idle, not yet gone
  std::uint64_t nextSeq_ = 0;
  std::size_t connectionLimit_;
  bool shuttingDown_ = false;
};

}  // namespace

std::shared_ptr<Listener> makeListener(Server& server, const ServerOptions& options) {
  return std::make_shared<AsioListener>(server, options);
}

}  // namespace verdalo::server
