// The listener: accept loop (the serving task), graceful shutdown on quit, and done.
#include "server/listener.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <unordered_map>
#include <mutex>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include "base/console.h"
#include "server/http_session.h"
#include "server/server.h"

namespace verdalo::server {

namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

/// Pause before accepting again after a temporary accept failure (too many open files).
constexpr auto kAcceptRetryPause = std::chrono::milliseconds(50);

/// Descriptors kept free for the control channel, the trace file and the process itself.
constexpr std::size_t kReservedDescriptors = 64;

/// The connection limit, lowered below the process's descriptor limit where there is one.
std::size_t effectiveConnectionLimit(std::size_t wanted) {
#ifndef _WIN32
  rlimit rl{};
  if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) {
    const std::size_t room = rl.rlim_cur > 2 * kReservedDescriptors
                                 ? static_cast<std::size_t>(rl.rlim_cur) - kReservedDescriptors
                                 : static_cast<std::size_t>(rl.rlim_cur) / 2;
    wanted = std::min(wanted, room);
  }
#endif
  return std::max<std::size_t>(wanted, 1);
}

class AsioListener : public Listener, public SessionRegistry,
                     public std::enable_shared_from_this<AsioListener> {
 public:
  AsioListener(Server& server, const ServerOptions& options)
      : server_(server), options_(options), acceptor_(net::make_strand(ioc_)),
        retryTimer_(acceptor_.get_executor()), deadline_(ioc_),
        connectionLimit_(effectiveConnectionLimit(options.maxConnections)) {}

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
    doAccept();
    server_.quit.OnClose([self] { net::post(self->acceptor_.get_executor(), [self] { self->shutdown(); }); });
    for (int i = 0; i < std::max(1, options_.threads); ++i) {
      std::thread([self] { self->ioc_.run(); }).detach();
    }
  }

  void add(const std::shared_ptr<HttpSession>& s) override {
    std::shared_ptr<HttpSession> oldest;
    {
      std::lock_guard lock(m_);
      const std::uint64_t seq = nextSeq_++;
      sessions_[seq] = s;
      seqOf_[s.get()] = seq;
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
    if (oldest) closeWhenIdle(oldest);
  }
  void remove(HttpSession* s) override {
    std::lock_guard lock(m_);
    auto it = seqOf_.find(s);
    if (it == seqOf_.end()) return;
    sessions_.erase(it->second);
    evicted_.erase(it->second);
    seqOf_.erase(it);
  }
  bool shuttingDown() const override {
    std::lock_guard lock(m_);
    return shuttingDown_;
  }

 private:
  void doAccept() {
    acceptor_.async_accept(net::make_strand(ioc_), [self = shared_from_this()](
                                                        boost::system::error_code ec, tcp::socket s) {
      self->onAccept(ec, std::move(s));
    });
  }

  void onAccept(boost::system::error_code ec, tcp::socket socket) {
    if (!acceptor_.is_open()) return servingEnded({});
    if (ec == net::error::operation_aborted) return servingEnded({});
    if (ec == net::error::no_descriptors || ec == net::error::no_buffer_space ||
        ec == net::error::no_memory || ec == net::error::connection_aborted ||
        ec == net::error::interrupted || ec == net::error::try_again) {
      retryTimer_.expires_after(kAcceptRetryPause);
      retryTimer_.async_wait([self = shared_from_this()](boost::system::error_code) { self->doAccept(); });
      return;
    }
    if (ec) return servingEnded(ec);
    startHttpSession(server_, *this, std::move(socket), options_.bodyLimit, options_.requestTimeout);
    doAccept();
  }

  /// Serving has ended: log a failure that no shutdown asked for, then close done.
  void servingEnded(boost::system::error_code ec) {
    if (ec) base::logLine("http server: accept tcp: " + ec.message());
    server_.done.Close();
  }

  /// Stops accepting, closes idle connections, and closes the rest at the deadline.
  void shutdown() {
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    std::vector<std::shared_ptr<HttpSession>> open;
    {
      std::lock_guard lock(m_);
      shuttingDown_ = true;
      for (auto& [_, weak] : sessions_) {
        if (auto s = weak.lock()) open.push_back(s);
      }
    }
    for (auto& s : open) closeWhenIdle(s);
    deadline_.expires_after(options_.shutdownDeadline);
    deadline_.async_wait([self = shared_from_this()](boost::system::error_code) {
      std::vector<std::shared_ptr<HttpSession>> left;
      {
        std::lock_guard lock(self->m_);
        for (auto& [_, weak] : self->sessions_) {
          if (auto s = weak.lock()) left.push_back(s);
        }
      }
      for (auto& s : left) closeNow(s);
    });
  }

  Server& server_;
  ServerOptions options_;
  net::io_context ioc_;
  tcp::acceptor acceptor_;
  net::steady_timer retryTimer_;
  net::steady_timer deadline_;
  mutable std::mutex m_;
  std::map<std::uint64_t, std::weak_ptr<HttpSession>> sessions_;  // by age, oldest first
  std::unordered_map<HttpSession*, std::uint64_t> seqOf_;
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
