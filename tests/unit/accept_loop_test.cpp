// The shared accept loop on loopback: the cap and its refusal slots, the accept-time hook with
// the peer's address, the count that tickets keep, and the stop.
#include "transport/accept_loop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/read.hpp>

namespace verdalo::transport {
namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;

/// The longest any awaited event may take on a busy machine; only a fault takes this long.
constexpr auto kWait = 30s;

TEST(AcceptLoop, PeerAddressesAreWrittenAsTheSocketAddressFamilyOfThePeer) {
  // [address, text]
  const std::pair<const char*, const char*> table[] = {
      {"192.0.2.7", "192.0.2.7"},
      {"::ffff:192.0.2.7", "192.0.2.7"},  // an IPv4 peer on a dual-stack socket
      {"2001:db8::1", "2001:db8::1"},
      {"::1", "::1"},
  };
  for (const auto& [address, text] : table) {
    EXPECT_EQ(peerAddressText(tcp::endpoint(net::ip::make_address(address), 1)), text) << address;
  }
}

TEST(AcceptLoop, TheCapItsRefusalSlotsAndTheHook) {
  net::io_context ioc;
  tcp::acceptor acceptor(ioc, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
  const auto port = acceptor.local_endpoint().port();
  ConnectionCount count;
  std::mutex m;
  std::condition_variable cv;
  std::vector<AcceptedConnection> served;  // m
  std::vector<std::string> dropped;        // m
  std::size_t openWhenDropped = 0;         // m
  int ended = 0;                           // m
  AcceptLoopOptions o;
  o.maxConnections = 2;
  o.refusalSlots = 1;
  o.dropped = [&](const std::string& peer) {
    std::lock_guard lock(m);
    dropped.push_back(peer);
    openWhenDropped = count.open();
    cv.notify_all();
  };
  o.ended = [&] {
    std::lock_guard lock(m);
    ++ended;
    cv.notify_all();
  };
  auto loop = AcceptLoop::start(ioc, std::move(acceptor), count, o, [&](AcceptedConnection c) {
    std::lock_guard lock(m);
    served.push_back(std::move(c));
    cv.notify_all();
  });
  std::thread runner([&] { ioc.run(); });

  net::io_context clientIoc;
  std::vector<tcp::socket> clients;
  for (int i = 1; i <= 4; ++i) {
    clients.emplace_back(clientIoc);
    clients.back().connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, kWait, [&] { return served.size() + dropped.size() == std::size_t(i); }))
        << "connection " << i;
  }
  {
    std::lock_guard lock(m);
    ASSERT_EQ(served.size(), 3u) << "two within the cap and one in its refusal slot";
    EXPECT_FALSE(served[0].overCap);
    EXPECT_FALSE(served[1].overCap);
    EXPECT_TRUE(served[2].overCap);
    for (const auto& c : served) EXPECT_EQ(c.peer, "127.0.0.1");
    EXPECT_EQ(dropped, std::vector<std::string>{"127.0.0.1"});
    EXPECT_EQ(openWhenDropped, 3u) << "the dropped connection is uncounted before it is reported";
    EXPECT_EQ(count.open(), 3u);
  }
  // The one past the slots was closed at once, before any byte: its client reads the end.
  boost::system::error_code ec;
  char byte;
  net::read(clients[3], net::buffer(&byte, 1), ec);
  EXPECT_EQ(ec, net::error::eof);

  {
    std::lock_guard lock(m);
    served.pop_back();  // a served connection ends: its ticket gives its place back
    EXPECT_EQ(count.open(), 2u);
  }
  clients.emplace_back(clientIoc);
  clients.back().connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
  {
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, kWait, [&] { return served.size() == 3; }));
    EXPECT_TRUE(served[2].overCap) << "still past the cap of two";
    served.clear();
    EXPECT_EQ(count.open(), 0u);
  }

  loop->stop();
  loop->stop();
  {
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, kWait, [&] { return ended > 0; }));
  }
  runner.join();  // nothing is left to run once the loop has stopped
  EXPECT_EQ(ended, 1) << "ended is reported once";
}

}  // namespace
}  // namespace verdalo::transport
