// Concurrency paths of the relay link in process, written to be run under ThreadSanitizer too:
// the real relay link and the LAN phone channel dispatching into the same device at once, and the
// remote switch flapping from two threads while dials to an accepting relay stand-in succeed.
// Each also checks the outcome: every move applied once, exactly one link left, buttons released.
// CTest labels: tsan
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "protocol/status_document.h"
#include "server/server.h"
#include "unit/blocking_phone.h"
#include "unit/relay_rig.h"
#include "unit/server_probe.h"
#include "unit/stub_relay.h"

namespace verdalo::relay {
namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;
using test_support::kPause;
using test_support::kWait;
using test_support::waitUntil;
using test_support::Rig;
using test_support::StubRelay;

std::string base(int port) { return "ws://127.0.0.1:" + std::to_string(port); }

/// Upgraded stand-in connections whose read has not failed.
std::vector<std::size_t> openLinks(StubRelay& relay) {
  std::vector<std::size_t> open;
  const auto c = relay.conns();
  for (std::size_t i = 0; i < c.size(); ++i) {
    if (c[i].upgradedAt && !c[i].endedAt) open.push_back(i);
  }
  return open;
}

TEST(RelayConcurrency, RelayLinkAndLanChannelDispatchAtOnceAndEveryMoveLandsOnce) {
  constexpr int kMoves = 1500;
  StubRelay relay(StubRelay::Mode::Upgrade);
  // Pings race with the traffic on both sides.
  Rig rig(base(relay.port()), test_support::kBudget, [](server::ServerOptions& o) { o.pingPeriod = 20ms; });
  // A desktop wide enough that no move reaches its edge.
  rig.device->setDesktop({-100000, -100000, 200000, 200000}, {});
  ASSERT_EQ(rig.server->Listen(), "");
  rig.server->SetRemote(true);
  ASSERT_TRUE(relay.waitUpgraded(0, kWait));
  ASSERT_TRUE(rig.waitLinked(true));
  auto phone = std::make_unique<test_support::BlockingPhone>(rig.server->Port(), rig.server->Token());
  ASSERT_TRUE(waitUntil([&] { return rig.server->statusSnapshot().connected; }));
  // Both pointer reads (link up, phone connected) are done before any move: (100, 100).
  ASSERT_TRUE(rig.device->waitFor("CursorPos", 2));

  std::atomic<int> relayed{0};
  std::thread fromRelay([&] {
    for (int i = 0; i < kMoves; ++i) {
      if (!relay.send(0, R"({"t":"move","dx":1,"dy":2})")) break;
      ++relayed;
    }
  });
  int written = 0;
  while (written < kMoves && !phone->send(R"({"t":"move","dx":2,"dy":1})")) ++written;
  fromRelay.join();
  EXPECT_EQ(written, kMoves);
  EXPECT_EQ(relayed.load(), kMoves);

  ASSERT_TRUE(waitUntil([&] { return rig.device->count("MoveAbs") == 2u * kMoves; }))
      << rig.device->count("MoveAbs") << " moves of " << 2 * kMoves;
  {
    // x = 100 + 2a + b and y = 100 + a + 2b hold only for a = b = kMoves: each applied once.
    const auto cursor = server::ServerProbe::cursor(*rig.server);
    EXPECT_EQ(cursor.x, 100.0 + 3 * kMoves);
    EXPECT_EQ(cursor.y, 100.0 + 3 * kMoves);
  }

  // Each end releases both buttons: the LAN channel's, then the link's.
  phone->close();
  ASSERT_TRUE(rig.device->waitFor("RightUp", 1));
  rig.server->SetRemote(false);
  ASSERT_TRUE(rig.device->waitFor("RightUp", 2));
  ASSERT_TRUE(relay.waitEnded(0, kWait));
  EXPECT_EQ(rig.device->count("LeftUp"), 2u);
  EXPECT_EQ(rig.device->count("MoveAbs"), 2u * kMoves);
}

TEST(RelayConcurrency, RemoteSwitchFlappingFromTwoThreadsWhileDialsSucceedLeavesOneLink) {
  StubRelay relay(StubRelay::Mode::Upgrade);
  Rig rig(base(relay.port()));
  std::atomic<bool> flapping{true};
  auto flap = [&](unsigned seed) {
    std::mt19937 random(seed);
    for (int i = 0; i < 150; ++i) {
      rig.server->SetRemote(true);
      // Long enough, now and then, for a dial to loopback to come through.
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
      rig.server->SetRemote(false);
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 500));
    }
  };
  std::thread reader([&] {
    while (flapping) {
      (void)rig.remote();
      (void)rig.linked();
      (void)rig.server->RemoteEnabled();
    }
  });
  std::thread a(flap, 1), b(flap, 2);
  a.join();
  b.join();
  flapping = false;
  reader.join();
  // Some dials came through while the switch was flapping.
  EXPECT_GE(relay.conns().size(), 2u);

  rig.server->SetRemote(true);
  ASSERT_TRUE(rig.waitLinked(true));
  // Every stopped task closes its late link; the current one stays. Then no further dials.
  ASSERT_TRUE(waitUntil([&] { return openLinks(relay).size() == 1; })) << openLinks(relay).size();
  const auto dials = relay.conns().size();
  std::this_thread::sleep_for(kPause * 3);
  const auto open = openLinks(relay);
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(relay.conns().size(), dials);
  EXPECT_TRUE(rig.linked());
  EXPECT_NE(server::ServerProbe::relayConn(*rig.server), nullptr);
  // The open connection is the current link: what it carries is carried out.
  ASSERT_TRUE(relay.send(open[0], R"({"t":"click"})"));
  ASSERT_TRUE(rig.device->waitFor("ClickLeft"));
  // Each link that ended released both buttons, in that order.
  const auto names = rig.device->names();
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == "LeftUp") {
      ASSERT_LT(i + 1, names.size());
      EXPECT_EQ(names[i + 1], "RightUp");
    }
  }
  EXPECT_EQ(rig.device->count("LeftUp"), rig.device->count("RightUp"));

  rig.server->SetRemote(false);
  ASSERT_TRUE(waitUntil([&] { return openLinks(relay).empty(); }));
}

}  // namespace
}  // namespace verdalo::relay
