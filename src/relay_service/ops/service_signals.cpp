// SIGHUP, SIGTERM and SIGINT through Asio's signal set, so the actions run as ordinary handlers.
#include "relay_service/ops/service_signals.h"

#include <csignal>

#include <boost/asio/signal_set.hpp>

namespace verdalo::relay_service {

namespace {

/// Waits for one signal after another until the context stops.
class SignalWatch : public std::enable_shared_from_this<SignalWatch> {
 public:
  SignalWatch(boost::asio::io_context& ioc, SignalActions actions)
      : set_(ioc, SIGHUP, SIGTERM, SIGINT), actions_(std::move(actions)) {}

  void wait() {
    set_.async_wait([self = shared_from_this()](boost::system::error_code ec, int signal) {
      if (ec) return;
      if (signal == SIGHUP) {
        if (self->actions_.reload) self->actions_.reload();
      } else if (!self->stopping_) {
        self->stopping_ = true;
        if (self->actions_.stop) self->actions_.stop();
      }
      self->wait();
    });
  }

 private:
  boost::asio::signal_set set_;
  SignalActions actions_;
  bool stopping_ = false;  ///< only touched by the one pending wait's handler
};

}  // namespace

void watchSignals(boost::asio::io_context& ioc, SignalActions actions) {
  std::make_shared<SignalWatch>(ioc, std::move(actions))->wait();
}

}  // namespace verdalo::relay_service
