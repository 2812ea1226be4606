// The floor of the stack: the least a Beast WebSocket server on Asio can do per message.
//
//   floor_receiver <record-file> [threads]
//
// Listens on 127.0.0.1 (a port the system picks, printed as "port N"), accepts WebSocket
// connections directly, and for every message received writes one fixed 81-byte line (a mouse
// record as the trace player writes it) to <record-file> with a single write call. The harness
// reads those lines exactly as it reads the program's trace, so the two are measured alike.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

// The trace line of an absolute move to the middle of a 1920x1080 desktop.
constexpr char kLine[] =
    "0000000000000000ff7f0000ff7f00000000000001c0000000000000000000000000000000000000\n";
static_assert(sizeof kLine == 82);

int recordFd = -1;

/// One connection: accept, then read messages and write a line for each.
class Session : public std::enable_shared_from_this<Session> {
 public:
  explicit Session(tcp::socket s) : ws_(std::move(s)) {}

  void start() {
    ws_.read_message_max(1024 * 1024);
    ws_.async_accept([self = shared_from_this()](beast::error_code ec) {
      if (!ec) self->read();
    });
  }

 private:
  void read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return;
      self->buffer_.consume(self->buffer_.size());
      if (write(recordFd, kLine, sizeof kLine - 1) < 0) std::perror("write");
      self->read();
    });
  }

  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer buffer_;
};

void accept(tcp::acceptor& acceptor, net::io_context& ioc) {
  acceptor.async_accept(net::make_strand(ioc), [&acceptor, &ioc](beast::error_code ec, tcp::socket s) {
    if (!ec) std::make_shared<Session>(std::move(s))->start();
    accept(acceptor, ioc);
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <record-file> [threads]\n", argv[0]);
    return 2;
  }
  recordFd = open(argv[1], O_WRONLY | O_CLOEXEC);
  if (recordFd < 0) {
    std::perror(argv[1]);
    return 1;
  }
  const int threads = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
  net::io_context ioc;
  tcp::acceptor acceptor(ioc, tcp::endpoint(net::ip::make_address_v4("127.0.0.1"), 0));
  std::printf("port %u\n", acceptor.local_endpoint().port());
  std::fflush(stdout);
  accept(acceptor, ioc);
  std::vector<std::thread> pool;
  for (int i = 1; i < threads; ++i) pool.emplace_back([&ioc] { ioc.run(); });
  ioc.run();
  for (auto& t : pool) t.join();
}
