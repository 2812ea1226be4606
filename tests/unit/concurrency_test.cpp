// Concurrency paths of the live server in process, written to be run under ThreadSanitizer too:
// two phones taking the channel from each other while both send, the phone channel and a second
// dispatcher (as the relay link is) at once, the remote switch flapping during traffic, and quit
// during traffic. Each also checks the outcome: no move lost, every channel end releases.
// CTest labels: tsan
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "protocol/status_document.h"
#include "server/server.h"
#include "unit/blocking_phone.h"
#include "unit/recording_device.h"
#include "unit/server_probe.h"

namespace verdalo::server {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;

using test_support::kWait;
using test_support::RecordingDevice;
using test_support::waitUntil;

struct Running {
  std::shared_ptr<Server> server;
  RecordingDevice* device;
};

/// A listening server on its own recording device; both live until the process ends.
Running start() {
  auto* device = new RecordingDevice();
  auto server = Server::New("ws://127.0.0.1:9", Assets{}, *device);
  EXPECT_EQ(server->Listen(), "");
  static auto* keep = new std::vector<std::shared_ptr<Server>>();
  keep->push_back(server);
  return {server, device};
}

bool connected(Server& s) { return s.statusSnapshot().connected; }

using Phone = test_support::BlockingPhone;

/// One plain HTTP request on a fresh connection; the status, or 0 when it failed.
unsigned httpRequest(int port, http::verb method, const std::string& target) {
  net::io_context ioc;
  beast::tcp_stream s(ioc);
  beast::error_code ec;
  s.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)), ec);
  if (ec) return 0;
  http::request<http::string_body> req(method, target, 11);
  req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  req.prepare_payload();
  http::write(s, req, ec);
  if (ec) return 0;
  beast::flat_buffer b;
  http::response<http::string_body> res;
  http::read(s, b, res, ec);
  return ec ? 0 : res.result_int();
}

TEST(Concurrency, TwoPhonesTakingTheChannelFromEachOtherWhileBothSend) {
  Running run = start();
  auto& server = run.server;
  RecordingDevice* device = run.device;
  constexpr int kRounds = 12;
  constexpr int kMessages = 150;
  std::atomic<int> handshakes{0};
  auto phone = [&, server = server] {
    for (int r = 0; r < kRounds; ++r) {
      Phone p(server->Port(), server->Token());
      ++handshakes;
      for (int i = 0; i < kMessages; ++i) {
        if (p.send(R"({"t":"move","dx":1,"dy":0})")) break;  // replaced by the other phone
      }
      p.close();
    }
  };
  std::thread a(phone), b(phone);
  a.join();
  b.join();
  ASSERT_TRUE(waitUntil([&] { return !connected(*server); }));
  // Every channel, replaced or closed, released both buttons when it ended.
  ASSERT_TRUE(waitUntil([&] { return device->count("RightUp") == static_cast<std::size_t>(handshakes.load()); }))
      << device->count("RightUp") << " of " << handshakes.load();
  EXPECT_EQ(device->count("LeftUp"), static_cast<std::size_t>(handshakes.load()));
  EXPECT_EQ(ServerProbe::client(*server), nullptr);
}

TEST(Concurrency, PhoneChannelAndASecondDispatcherAtOnceApplyEveryMoveOnce) {
  Running run = start();
  auto& server = run.server;
  RecordingDevice* device = run.device;
  // A desktop wide enough that no move reaches its edge.
  device->setDesktop({-100000, -100000, 200000, 200000}, {});
  constexpr int kMoves = 2000;
  Phone p(server->Port(), server->Token());
  ASSERT_TRUE(waitUntil([&] { return connected(*server); }));
  std::thread other([&, server = server] {
    for (int i = 0; i < kMoves; ++i) server->dispatch(R"({"t":"move","dx":1,"dy":-1})");
  });
  int written = 0;
  while (written < kMoves && !p.send(R"({"t":"move","dx":1,"dy":-1})")) ++written;
  EXPECT_EQ(written, kMoves);
  p.close();
  other.join();
  ASSERT_TRUE(waitUntil([&] { return !connected(*server); }));
  EXPECT_EQ(device->count("MoveAbs"), 2u * kMoves);
  EXPECT_EQ(ServerProbe::cursor(*server).x, 100.0 + 2 * kMoves);
  EXPECT_EQ(ServerProbe::cursor(*server).y, 100.0 - 2 * kMoves);
}

TEST(Concurrency, RemoteSwitchFlappingDuringTrafficAndPolls) {
  Running run = start();
  auto& server = run.server;
  RecordingDevice* device = run.device;
  std::atomic<bool> stop{false};
  std::thread flapper([&, server = server] {
    for (int i = 0; i < 2000; ++i) server->SetRemote(i % 2 == 0);
    server->SetRemote(true);
  });
  std::thread poller([&, server = server] {
    while (!stop) EXPECT_EQ(httpRequest(server->Port(), http::verb::get, "/host/status?s=" + server->Secret()), 200u);
  });
  Phone p(server->Port(), server->Token());
  int written = 0;
  while (written < 500 && !p.send(R"({"t":"click"})")) ++written;
  EXPECT_EQ(written, 500);
  p.close();
  flapper.join();
  stop = true;
  poller.join();
  EXPECT_TRUE(server->RemoteEnabled());
  ASSERT_TRUE(waitUntil([&] { return device->count("ClickLeft") == 500u; }));
}

TEST(Concurrency, QuitDuringTrafficEndsServingPromptly) {
  Running run = start();
  auto& server = run.server;
  RecordingDevice* device = run.device;
  std::atomic<bool> stop{false};
  std::atomic<int> sent{0};
  std::thread sender([&, server = server] {
    Phone p(server->Port(), server->Token());
    while (!stop && !p.send(R"({"t":"move","dx":1})")) ++sent;
  });
  std::thread poller([&, server = server] {
    while (!stop) httpRequest(server->Port(), http::verb::get, "/host/status?s=" + server->Secret());
  });
  // Traffic is flowing when the quit arrives.
  const bool flowing = waitUntil([&] { return device->count("MoveAbs") > 200u; });
  EXPECT_EQ(httpRequest(server->Port(), http::verb::post, "/host/quit?s=" + server->Secret() + "&k=" + server->Token()), 200u);
  const bool done = waitUntil([&] { return server->Done().IsClosed(); });
  stop = true;
  sender.join();
  poller.join();
  EXPECT_TRUE(flowing);
  EXPECT_TRUE(done);
  EXPECT_GT(sent.load(), 200);
}

}  // namespace
}  // namespace verdalo::server
