/*
 * Opens the connections of many relay rooms from one thread, with one io_context driving every
 * socket. Crowd launches a first batch of Members; each reports its outcome once through ended(),
 * which launches the next, so counters and member list need no lock. Opened connections go on
 * reading until standard input ends the loop.
 */
#include "e2e/crowd.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace verdalo::bench {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

// Writes i in base 32 from the right, with '2' as the zero digit: 33 gives "B222222233". A 32-bit
// value fills at most seven digits, so the 'B' at the front overwrites none of them.
std::string roomCodeOf(int i) {
  static constexpr char kAlphabet[] = "23456789ABCDEFGHJKLMNPQRSTUVWXYZ";
  std::string code(10, '2');
  unsigned v = static_cast<unsigned>(i);
  for (int pos = 9; pos >= 0 && v != 0; --pos, v /= 32) code[static_cast<std::size_t>(pos)] = kAlphabet[v % 32];
  code[0] = 'B';  // keeps the crowd's rooms apart from any random room of a live program
  return code;
}

namespace {

class Crowd;

/// One idle connection: connect, handshake, then read until the end.
class Member : public std::enable_shared_from_this<Member> {
 public:
  Member(Crowd& crowd, net::io_context& ioc) : crowd_(crowd), ws_(ioc) {}
  void start(const tcp::endpoint& ep, std::string target);

 private:
  void read() {
    // The captured pointer keeps the Member alive while a read is pending; an error ends the chain
    // without changing the counts.
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return;
      self->buffer_.consume(self->buffer_.size());
      self->read();
    });
  }

  Crowd& crowd_;
  websocket::stream<tcp::socket> ws_;
  beast::flat_buffer buffer_;
  std::string target_;
};

class Crowd {
 public:
  Crowd(int port, std::string role, int first, int rooms, int inFlight)
      : ep_(net::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port)),
        role_(std::move(role)), first_(first), rooms_(rooms), inFlight_(inFlight) {}

  void run() {
    for (int i = 0; i < inFlight_ && next_ < rooms_; ++i) launch();
    // The descriptor closes what it owns, so it gets a duplicate and descriptor 0 stays open. Its
    // pending read also keeps run() going when every connection has failed.
    net::posix::stream_descriptor in(ioc_, dup(0));
    char byte;
    // Standard input closing ends the crowd.
    in.async_read_some(net::buffer(&byte, 1), [this](beast::error_code, std::size_t) { ioc_.stop(); });
    ioc_.run();
  }

  void ended(bool ok) {
    (ok ? opened_ : failed_) += 1;
    if (next_ < rooms_) launch();
    if (opened_ + failed_ == rooms_) {
      std::printf("ready %d %d\n", opened_, failed_);
      // Piped output is buffered and this process lives on, so without the flush the waiting
      // parent would not see the line.
      std::fflush(stdout);
    }
  }

  ~Crowd() {
    // The members' sockets belong to ioc_: they must go while it still exists.
    members.clear();
  }

  std::vector<std::shared_ptr<Member>> members;

 private:
  void launch() {
    const int i = next_++;
    auto m = std::make_shared<Member>(*this, ioc_);
    members.push_back(m);
    m->start(ep_, "/ws?k=" + roomCodeOf(first_ + i) + "&role=" + role_);
  }

  net::io_context ioc_;
  tcp::endpoint ep_;
  std::string role_;
  int first_, rooms_, inFlight_;
  int next_ = 0, opened_ = 0, failed_ = 0;
};

// Defined after Crowd because it calls ended(), exactly once on either path: at a failed connect,
// or when the handshake completes.
void Member::start(const tcp::endpoint& ep, std::string target) {
  target_ = std::move(target);
  ws_.next_layer().async_connect(ep, [self = shared_from_this(), ep](beast::error_code ec) {
    if (ec) return self->crowd_.ended(false);
    self->ws_.async_handshake(ep.address().to_string() + ":" + std::to_string(ep.port()), self->target_,
                              [self](beast::error_code ec) {
                                self->crowd_.ended(!ec);
                                if (!ec) self->read();
                              });
  });
}

}  // namespace

int runCrowd(int port, const std::string& role, int first, int rooms, int inFlight) {
  Crowd crowd(port, role, first, rooms, inFlight);
  crowd.run();
  return 0;
}

}  // namespace verdalo::bench
