// The relay service in process, written to be run under ThreadSanitizer too: its connections
// served on several I/O threads, and client threads opening many rooms at once, hosts and phones
// joining, sending and leaving, hosts taking turns in one shared room, pings racing with
// the traffic. It checks what every host received, and that when every client has gone every
// room and connection is gone and the I/O threads run out of work by themselves.
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../lib/wait.h"
#include "relay_service/net/http_session.h"

namespace verdalo::relay_service {
namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;

using test_support::kWait;
/// I/O threads of the service, as many as clients can keep busy on two cores.
constexpr int kIoThreads = 3;

/// The relay service's connections served on kIoThreads threads from a loopback acceptor, as
/// verdalo-relay's listener hands them over (each socket on its own strand, counted).
class InProcessRelay {
 public:
  explicit InProcessRelay(RelayOptions options)
      : ctx_(std::move(options), PhoneFiles{"<html>", "css", "js"},
             [this](std::string_view line) {
               std::lock_guard lock(m_);
               lines_.emplace_back(line);
             }),
        acceptor_(net::make_strand(ioc_), tcp::endpoint(net::ip::make_address("127.0.0.1"), 0)) {
    port_ = acceptor_.local_endpoint().port();
    accept();
    for (int i = 0; i < kIoThreads; ++i) {
      threads_.emplace_back([this] {
        ioc_.run();
        std::lock_guard lock(m_);
        ++ranOut_;
        cv_.notify_all();
      });
    }
  }

  ~InProcessRelay() {
    ioc_.stop();
    for (auto& t : threads_) t.join();
  }

  int port() const { return port_; }
  RelayContext& ctx() { return ctx_; }

  std::vector<std::string> lines() {
    std::lock_guard lock(m_);
    return lines_;
  }

  /// Stops accepting and lets the I/O threads run out of work; true when all of them did.
  bool drain(std::chrono::steady_clock::duration timeout) {
    net::post(acceptor_.get_executor(), [this] {
      beast::error_code ec;
      acceptor_.close(ec);
    });
    work_.reset();
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, timeout, [this] { return ranOut_ == kIoThreads; });
  }

 private:
  void accept() {
    acceptor_.async_accept(net::make_strand(ioc_), [this](beast::error_code ec, tcp::socket socket) {
      if (ec) return;
      ConnectionSlot slot;
      slot.ticket = transport::ConnectionTicket(ctx_.openConnections);
      serveConnection(ctx_, std::move(socket), std::nullopt, std::move(slot));
      accept();
    });
  }

  // The log and the rooms outlive the I/O context, whose end destroys what is still queued.
  std::mutex m_;
  std::condition_variable cv_;
  int ranOut_ = 0;                  // m_
  std::vector<std::string> lines_;  // m_
  RelayContext ctx_;
  net::io_context ioc_{kIoThreads};
  std::optional<net::executor_work_guard<net::io_context::executor_type>> work_{ioc_.get_executor()};
  tcp::acceptor acceptor_;  // on a strand of its own: accepting and closing never overlap
  int port_ = 0;
  std::vector<std::thread> threads_;
};

/// A blocking WebSocket client of the relay, on the calling thread.
struct Client {
  net::io_context ioc;
  websocket::stream<tcp::socket> ws{ioc};
  Client(int port, const std::string& room, const char* role) {
    beast::error_code ec;
    connect(port, room, role, ec);
    if (ec) throw beast::system_error(ec);
  }
  /// A client whose refused upgrade is reported in ec.
  Client(int port, const std::string& room, const char* role, beast::error_code& ec) {
    connect(port, room, role, ec);
  }
  void connect(int port, const std::string& room, const char* role, beast::error_code& ec) {
    net::connect(ws.next_layer(), std::vector<tcp::endpoint>{
                                      {net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)}});
    ws.handshake("127.0.0.1:" + std::to_string(port), "/ws?k=" + room + "&role=" + role, ec);
  }
  beast::error_code send(const std::string& text) {
    beast::error_code ec;
    ws.write(net::buffer(text), ec);
    return ec;
  }
  /// The next data message (control frames are answered on the way), or the error.
  beast::error_code read(std::string& out) {
    beast::flat_buffer b;
    beast::error_code ec;
    ws.read(b, ec);
    out = beast::buffers_to_string(b.data());
    return ec;
  }
  /// Closes with a close frame and reads until the relay's answer or the end.
  void close() {
    beast::error_code ec;
    ws.close(websocket::close_code::normal, ec);
    beast::flat_buffer b;
    while (!ec) ws.read(b, ec);
  }
};

TEST(RelayServiceConcurrency, ManyRoomsJoiningAndLeavingFromSeveralThreads) {
  RelayOptions options;
  options.pingPeriod = 15ms;  // pings on every connection race with the traffic
  options.maxNewPerSec = 0;
  options.maxConnsPerAddress = 0;  // every client comes from 127.0.0.1
  options.guessBudget = 0;         // and asks for many room codes
  InProcessRelay relay(options);
  const int port = relay.port();

  constexpr int kRoomThreads = 4;
  constexpr int kRounds = 12;
  constexpr int kPhones = 2;
  constexpr int kMessages = 25;
  std::atomic<int> roomsChecked{0};

  // Each round: a host, two phones that each send their messages, the host reads every one
  // (join notices and messages) and sends some of its own, which go nowhere; then all leave.
  auto rooms = [&](int t) {
    for (int r = 0; r < kRounds; ++r) {
      // Three codes per thread, taken again every third round: rooms close and open again.
      const std::string room = "room-" + std::to_string(t) + "-" + std::to_string(r % 3);
      Client host(port, room, "host");
      std::vector<std::unique_ptr<Client>> phones;
      std::vector<std::thread> senders;
      for (int p = 0; p < kPhones; ++p) phones.push_back(std::make_unique<Client>(port, room, "phone"));
      for (int p = 0; p < kPhones; ++p) {
        senders.emplace_back([&, p] {
          for (int i = 0; i < kMessages; ++i) {
            if (phones[p]->send(std::to_string(p) + ":" + std::to_string(i))) return;
          }
        });
      }
      int joined = 0;
      std::vector<int> next(kPhones, 0);
      bool inOrder = true;
      for (int got = 0; got < kPhones * (kMessages + 1); ++got) {
        std::string m;
        if (host.read(m)) break;
        if (m.starts_with(R"({"t":"phone_joined","phones":)")) {
          ++joined;
          continue;
        }
        const int p = m[0] - '0';
        inOrder = inOrder && p >= 0 && p < kPhones && m == std::to_string(p) + ":" + std::to_string(next[p]);
        if (p >= 0 && p < kPhones) ++next[p];
        if (got % 10 == 0) host.send(R"({"t":"from host"})");
      }
      for (auto& s : senders) s.join();
      EXPECT_EQ(joined, kPhones) << room;
      EXPECT_TRUE(inOrder) << room;
      for (int p = 0; p < kPhones; ++p) EXPECT_EQ(next[p], kMessages) << room << " phone " << p;
      for (auto& ph : phones) ph->close();
      host.close();
      ++roomsChecked;
    }
  };

  // Two threads take turns as the host of one shared room while their phone sends into it: a
  // host that finds the room's host alive is refused and tries again, and every host that got
  // the room receives its own phone's join notice and messages, whole and in order.
  std::atomic<int> refusedHosts{0};
  std::atomic<int> sharedRounds{0};
  auto shared = [&] {
    for (int r = 0; r < kRounds * 2; ++r) {
      std::unique_ptr<Client> host;
      for (;;) {
        beast::error_code refused;
        host = std::make_unique<Client>(port, "shared-room", "host", refused);
        if (!refused) break;
        ++refusedHosts;
        std::this_thread::sleep_for(1ms);  // a pause between attempts, as the program's redial
      }
      Client phone(port, "shared-room", "phone");
      for (int i = 0; i < 5; ++i) phone.send("shared " + std::to_string(i));
      std::vector<std::string> got;
      std::string m;
      // The last round's phone may leave the room after this host took it: its notice is skipped.
      while (got.size() < 6 && !host->read(m)) {
        if (!m.starts_with(R"({"t":"phone_left")")) got.push_back(m);
      }
      // The count is 1, or 2 while the last round's phone is still on its way out.
      if (!got.empty() && got[0].starts_with(R"({"t":"phone_joined","phones":)")) got[0] = "joined";
      EXPECT_EQ(got, (std::vector<std::string>{"joined", "shared 0", "shared 1",
                                               "shared 2", "shared 3", "shared 4"}));
      phone.close();
      host->close();
      ++sharedRounds;
    }
  };

  std::vector<std::thread> clients;
  for (int t = 0; t < kRoomThreads; ++t) clients.emplace_back(rooms, t);
  clients.emplace_back(shared);
  clients.emplace_back(shared);
  for (auto& c : clients) c.join();
  EXPECT_EQ(roomsChecked.load(), kRoomThreads * kRounds);
  EXPECT_EQ(sharedRounds.load(), kRounds * 4);

  // Every client has gone: so have every room and connection, and nothing is left to run.
  ASSERT_TRUE(test_support::waitUntil([&] {
    return relay.ctx().rooms.rooms() == 0 && relay.ctx().openConnections.open() == 0;
  })) << relay.ctx().rooms.rooms() << " rooms, " << relay.ctx().openConnections.open() << " connections";
  EXPECT_TRUE(relay.drain(kWait)) << "the relay's I/O threads still had work after every connection closed";

  const auto lines = relay.lines();
  std::size_t closed = 0;
  for (const auto& l : lines) closed += l.find(" closed") != std::string::npos;
  EXPECT_GE(closed, static_cast<std::size_t>(kRoomThreads * 3));
  std::printf("rooms checked %d, log lines %zu, rooms closed %zu, shared-room hosts refused %d\n",
              roomsChecked.load(), lines.size(), closed, refusedHosts.load());
}

}  // namespace
}  // namespace verdalo::relay_service
