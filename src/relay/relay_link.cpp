// The relay task: an asynchronous loop on a strand of the relay I/O thread.
#include "relay/relay_link.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "base/console.h"
#include "base/texts.h"
#include "relay/dead_default.h"
#include "relay/dialer.h"
#include "relay/room_notice.h"

namespace verdalo::relay {

namespace net = boost::asio;

struct RelayRunner::Impl {
  net::io_context ioc{1};
  net::executor_work_guard<net::io_context::executor_type> work{ioc.get_executor()};
  std::mutex mu;
  std::condition_variable ranOut;
  bool done = false;  // mu
  std::atomic<bool> toldDeadDefault{false};  ///< the dead built-in relay has been logged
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
        dialer_(strand_, DialSettings{server.Options().relayDialBudget,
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
  /// Ends once the stop signal has been given; otherwise dials.
  void step() {
    if (stop_->IsClosed()) return;
    dialer_.dial(server_.RelayWSURL(), [self = shared_from_this()](DialOutcome out) {
      self->onDialed(std::move(out));
    });
  }

  void onDialed(DialOutcome out) {
    noteDialOutcome(out);
    if (!out.link) return pauseThenDial();
    auto link = out.link;
    link->armReadDeadline(server_.Options());
    // A task switched off (or off and on again) while dialling has its link closed here and ends.
    if (!server_.attachRelayLink(link, stop_)) return;
    link->startReading([self = shared_from_this(), raw = link.get()](std::string payload) { self->onMessage(raw, payload); },
                       [self = shared_from_this(), link] { self->onLinkEnded(link); });
  }

  /// One message from the relay: a room notice updates the phone count (and, for a phone that
  /// joined, goes on to dispatch as before); anything else is a control message.
  void onMessage(const server::ControlConnection* link, const std::string& payload) {
    if (auto notice = readRoomNotice(payload)) {
      if (notice->phones) {
        server_.setRemotePhones(link, *notice->phones);
      } else if (notice->kind == RoomNotice::Kind::joined) {
        server_.noteRemotePhoneJoined(link);
      }
      if (notice->kind == RoomNotice::Kind::left) return;
    }
    server_.dispatch(payload);
  }

  /// A link has ended (a failed read or the relay's close frame): release the buttons, clear it
  /// if it is still the current link, then pause before dialling again. The link closes its
  /// transport itself, after answering a close frame within its teardown bound.
  void onLinkEnded(const std::shared_ptr<LinkConnection>& link) {
    server_.detachRelayLink(link.get());
    pauseThenDial();
  }

  /// Logs why a dial failed when the reason differs from the last one logged, so a relay that
  /// keeps failing the same way gives one line, not one every pause. A link that comes up
  /// forgets the reason. Nothing is logged once the task has been told to stop.
  void noteDialOutcome(const DialOutcome& out) {
    if (out.link) return lastDialError_.clear();
    if (out.error == lastDialError_ || stop_->IsClosed()) return;
    lastDialError_ = out.error;
    base::logLine(base::say(base::Text::kRelayDialFailed, {out.error}));
  }

  /// Waits the pause or until stop is given, whichever comes first; then dials again or ends.
  void pauseThenDial() {
    if (stop_->IsClosed()) return;
    pause_.expires_after(server_.Options().relayPause);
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
  std::string lastDialError_;  ///< reason of the last failed dial that was logged, empty after a link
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

void RelayRunner::attach(server::Server& server, bool builtInRelay) {
  server.startRelay = [this, &server, builtInRelay](std::shared_ptr<base::OneShot> stop) {
    // Said once: a relay that cannot answer is as dead the second time remote mode goes on.
    if (builtInRelay && !impl_->toldDeadDefault.exchange(true)) {
      if (auto notice = deadDefaultNotice(server.RelayWSURL())) base::logLine(*notice);
    }
    runRelay(server, std::move(stop));
  };
}

void RelayRunner::runRelay(server::Server& server, std::shared_ptr<base::OneShot> stop) {
  std::make_shared<RelayTask>(impl_->ioc, server, std::move(stop))->start();
}

}  // namespace verdalo::relay
