// The one accept loop of every listener (the LAN server, the relay service, its metrics
// listener): accepts on its own strand, pauses after a failed accept, counts open connections
// against a cap, and hands each connection to a hook at accept time, before any byte is read.
// Asio only, no Beast.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "transport/connection.h"

namespace verdalo::transport {

/// One accepted connection as the loop hands it over.
struct AcceptedConnection {
  boost::asio::ip::tcp::socket socket;
  /// The peer's address ("192.0.2.7", "2001:db8::1"; an IPv4 peer on a dual-stack socket is
  /// written as IPv4); empty when the socket could not tell.
  std::string peer;
  /// More than the cap are open: answer this one with a refusal, or let the socket go.
  bool overCap = false;
  /// Keeps the connection counted while held.
  ConnectionTicket ticket;
};

/// Called at accept time, on the loop's strand, for each connection within the cap and its
/// refusal slots: the place where per-address rules run. It serves the connection (on a strand
/// of its own), answers it with a refusal, or closes it by letting the socket go.
using OnAccepted = std::function<void(AcceptedConnection connection)>;

/// Limits and reports of one accept loop.
struct AcceptLoopOptions {
  /// Connections served; 0 or none for no cap.
  std::size_t maxConnections = std::numeric_limits<std::size_t>::max();
  /// Connections beyond maxConnections still handed over (overCap) so that they can be told;
  /// past those a connection is closed at once.
  std::size_t refusalSlots = 0;
  /// Pause after a failed accept (out of descriptors, say) before accepting again.
  std::chrono::milliseconds retryPause{100};
  /// At most one report of failing accepts per this interval.
  std::chrono::milliseconds failureReportInterval{10000};
  /// A failed accept: error is the last failure's text, count how many failed since the last report.
  std::function<void(const std::string& error, std::size_t count)> failed;
  /// A connection closed at once, past the cap and its refusal slots; peer as in AcceptedConnection.
  std::function<void(const std::string& peer)> dropped;
  /// Accepting has ended (after stop()), once.
  std::function<void()> ended;
};

/// Accepts connections one after another on its own strand until stopped.
class AcceptLoop : public std::enable_shared_from_this<AcceptLoop> {
 public:
  /// Starts accepting on a bound, listening acceptor; connections are counted in count, which
  /// must outlive every connection's ticket.
  static std::shared_ptr<AcceptLoop> start(boost::asio::io_context& ioc,
                                           boost::asio::ip::tcp::acceptor acceptor,
                                           ConnectionCount& count, AcceptLoopOptions options,
                                           OnAccepted onAccepted);

  AcceptLoop(boost::asio::io_context& ioc, boost::asio::ip::tcp::acceptor acceptor,
             ConnectionCount& count, AcceptLoopOptions options, OnAccepted onAccepted);

  /// Closes the listening socket; connections already accepted go on. Safe from any thread.
  void stop();

 private:
  void doAccept();
  void onAccept(boost::system::error_code ec, boost::asio::ip::tcp::socket socket);
  void reportFailure(const boost::system::error_code& ec);

  boost::asio::io_context& ioc_;
  boost::asio::strand<boost::asio::io_context::executor_type> strand_;
  /// The strand the next accepted connection runs on.
  boost::asio::strand<boost::asio::io_context::executor_type> nextStrand_;
  boost::asio::ip::tcp::acceptor acceptor_;
  ConnectionCount& count_;
  AcceptLoopOptions options_;
  OnAccepted onAccepted_;
  boost::asio::steady_timer retry_;
  std::size_t failures_ = 0;  ///< failed accepts not reported yet
  bool reported_ = false;
  std::chrono::steady_clock::time_point lastReport_{};
  bool ended_ = false;
};

/// The text of a failed accept as the loop reports it (the C library's text for system errors).
std::string acceptErrorText(const boost::system::error_code& ec);

/// The peer's address of an accepted socket as AcceptedConnection::peer writes it.
std::string peerAddressText(const boost::asio::ip::tcp::endpoint& peer);

}  // namespace verdalo::transport
