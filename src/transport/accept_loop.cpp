// The accept loop shared by every listener.
#include "transport/accept_loop.h"

#include <cstring>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/post.hpp>

namespace verdalo::transport {

namespace net = boost::asio;
using tcp = net::ip::tcp;

std::string peerAddressText(const tcp::endpoint& peer) {
  auto a = peer.address();
  if (a.is_v6() && a.to_v6().is_v4_mapped()) {
    a = net::ip::make_address_v4(net::ip::v4_mapped, a.to_v6());
  }
  return a.to_string();
}

std::shared_ptr<AcceptLoop> AcceptLoop::start(net::io_context& ioc, tcp::acceptor acceptor,
                                              ConnectionCount& count, AcceptLoopOptions options,
                                              OnAccepted onAccepted) {
  auto loop = std::make_shared<AcceptLoop>(ioc, std::move(acceptor), count, std::move(options),
                                           std::move(onAccepted));
  net::post(loop->strand_, [loop] { loop->doAccept(); });
  return loop;
}

AcceptLoop::AcceptLoop(net::io_context& ioc, tcp::acceptor acceptor, ConnectionCount& count,
                       AcceptLoopOptions options, OnAccepted onAccepted)
    : ioc_(ioc), strand_(net::make_strand(ioc)), nextStrand_(net::make_strand(ioc)),
      acceptor_(std::move(acceptor)), count_(count),
      options_(std::move(options)), onAccepted_(std::move(onAccepted)), retry_(strand_) {
  if (options_.maxConnections == 0) options_.maxConnections = std::numeric_limits<std::size_t>::max();
}

void AcceptLoop::stop() {
  net::post(strand_, [self = shared_from_this()] {
    boost::system::error_code ignored;
    self->acceptor_.close(ignored);
    self->retry_.cancel();
    if (self->ended_) return;
    self->ended_ = true;
    if (self->options_.ended) self->options_.ended();
  });
}

std::string acceptErrorText(const boost::system::error_code& ec) {
#ifndef _WIN32
  // Out of descriptors, ec.message() may be the first virtual call through its category (which
  // a checked build verifies with a descriptor it cannot get); the C library's text needs none.
  if (ec.category() == boost::system::system_category()) {
    char buffer[128];
    return strerror_r(ec.value(), buffer, sizeof buffer);
  }
#endif
  return ec.message();
}

void AcceptLoop::doAccept() {
  // The next connection's strand is made only after an accept succeeds: accepts that keep
  // failing (out of descriptors) allocate nothing.
  acceptor_.async_accept(nextStrand_, net::bind_executor(strand_, [self = shared_from_this()](
                                                                      boost::system::error_code ec, tcp::socket s) {
                           self->onAccept(ec, std::move(s));
                         }));
}

void AcceptLoop::onAccept(boost::system::error_code ec, tcp::socket socket) {
  if (!acceptor_.is_open()) return;  // stopped
  if (ec) {
    // Out of descriptors, say: pause, so that connections that end meanwhile free some.
    reportFailure(ec);
    retry_.expires_after(options_.retryPause);
    retry_.async_wait([self = shared_from_this()](boost::system::error_code e) {
      if (!e && self->acceptor_.is_open()) self->doAccept();
    });
    return;
  }
  nextStrand_ = net::make_strand(ioc_);
  AcceptedConnection c{std::move(socket), {}, false, ConnectionTicket(count_)};
  boost::system::error_code peerError;
  const auto peer = c.socket.remote_endpoint(peerError);
  if (!peerError) c.peer = peerAddressText(peer);
  const std::size_t open = c.ticket.openAtAccept();
  const std::size_t cap = options_.maxConnections;
  c.overCap = open > cap;
  if (c.overCap && open - cap > options_.refusalSlots) {
    const std::string who = std::move(c.peer);
    { AcceptedConnection gone = std::move(c); }  // closed and uncounted before it is reported
    if (options_.dropped) options_.dropped(who);
  } else {
    onAccepted_(std::move(c));
  }
  doAccept();
}

void AcceptLoop::reportFailure(const boost::system::error_code& ec) {
  ++failures_;
  const auto now = std::chrono::steady_clock::now();
  if (reported_ && now - lastReport_ < options_.failureReportInterval) return;
  if (options_.failed) options_.failed(acceptErrorText(ec), failures_);
  reported_ = true;
  lastReport_ = now;
  failures_ = 0;
}

}  // namespace verdalo::transport
