// The relay task: an asynchronous loop on a strand of the relay I/O thread.
#include "relay/relay_link.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "input/input.h"
#include "relay/dialer.h"

namespace verdalo::relay {

namespace net = boost::asio;

struct RelayRunner::Impl {
  net::io_context ioc{1};
  net::executor_work_guard<net::io_context::executor_type> work{ioc.get_executor()};
  std::mutex mu;
  std::condition_variable ranOut;
  bool done = false;  // mu
  std::thread thread{[this] {
    ioc.run();
    {
      std::lock_guard lock(mu);
      done = true;
    }
    ranOut.notify_all();
  }};
};

namespace {

/// One relay task: dial, link, read, pause, dial again, until its stop signal is given.
class RelayTask : public std::enable_shared_from_this<RelayTask> {
 public:
  RelayTask(net::io_context& ioc, server::Server& server, std::shared_ptr<base::OneShot> stop)
      : server_(server), stop_(std::move(stop)), strand_(net::make_strand(ioc)), pause_(strand_),
        dialer_(strand_, DialSettings{server.timings.relayDialBudget,
                                      proxyEnvFrom([](const char* name) { return std::getenv(name); })}) {}

  void start() {
    std::weak_ptr<RelayTask> weak = shared_from_this();
    // A stop given during the pause cuts it short.
    stop_->OnClose([weak, ex = strand_] {
      net::post(ex, [weak] {
        if (auto self = weak.lock()) self->pause_.cancel();
      });
    });
    net::post(strand_, [self = shared_from_this()] { self->step(); });
  }

 private:
  /// Steps 1 and 2: end if stopped, else dial.
  void step() {
    if (stop_->IsClosed()) return;
    dialer_.dial(server_.relayWSURL, [self = shared_from_this()](DialOutcome out) {
      self->onDialed(std::move(out));
    });
  }

  void onDialed(DialOutcome out) {
    if (!out.link) return pauseThenDial();
    auto link = out.link;
    link->armReadDeadline(server_.timings);
    {
      std::unique_lock lock(server_.mu);
      if (server_.relayStop != stop_) {
        // Switched off (or off and on again) while dialling: this link never becomes current.
        lock.unlock();
        link->closeTransport();
        return;
      }
      server_.relayConn = link;
      server_.relayConnected = true;
      const auto p = server_.device->CursorPos();
      server_.cursorX = static_cast<double>(p.x);
      server_.cursorY = static_cast<double>(p.y);
    }
    link->startReading([self = shared_from_this()](std::string payload) { self->server_.dispatch(payload); },
                       [self = shared_from_this(), link] { self->onLinkEnded(link); });
  }

  /// Steps 8 to 11: release the buttons, clear our traces if still ours, close, pause.
  void onLinkEnded(const std::shared_ptr<LinkConnection>& link) {
    server_.device->LeftUp();
    server_.device->RightUp();
    {
      std::lock_guard lock(server_.mu);
      if (server_.relayConn == link) {
        server_.relayConn.reset();
        server_.relayConnected = false;
      }
    }
    link->closeTransport();
    pauseThenDial();
  }

  /// Waits the pause or until stop is given, whichever comes first; then dials again or ends.
  void pauseThenDial() {
    if (stop_->IsClosed()) return;
    pause_.expires_after(server_.timings.relayPause);
    pause_.async_wait([self = shared_from_this()](boost::system::error_code) {
      if (self->stop_->IsClosed()) return;
      self->step();
    });
  }

  server::Server& server_;
  std::shared_ptr<base::OneShot> stop_;
  net::strand<net::io_context::executor_type> strand_;
  net::steady_timer pause_;
  Dialer dialer_;
};

}  // namespace

RelayRunner::RelayRunner() : impl_(std::make_unique<Impl>()) {}

RelayRunner::~RelayRunner() {
  impl_->work.reset();
  impl_->ioc.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

bool RelayRunner::finish(std::chrono::milliseconds limit) {
  impl_->work.reset();
  std::unique_lock lock(impl_->mu);
  if (!impl_->ranOut.wait_for(lock, limit, [this] { return impl_->done; })) return false;
  lock.unlock();
  if (impl_->thread.joinable()) impl_->thread.join();
  return true;
}

void RelayRunner::attach(server::Server& server) {
  server.startRelay = [this, &server](std::shared_ptr<base::OneShot> stop) { runRelay(server, std::move(stop)); };
}

void RelayRunner::runRelay(server::Server& server, std::shared_ptr<base::OneShot> stop) {
  std::make_shared<RelayTask>(impl_->ioc, server, std::move(stop))->start();
}

}  // namespace verdalo::relay
