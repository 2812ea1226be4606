// The phone channel's keep-alive and takeover rules in process: a real server listening on
// loopback with its durations shortened to milliseconds (or upgrades driven by hand), real Beast
// WebSocket clients, and a device that records every input call with the time it was made.
// CTest labels: tsan
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "input/input.h"
#include "protocol/status_document.h"
#include "server/phone_channel.h"
#include "server/server.h"
#include "unit/recording_device.h"

namespace verdalo::server {
namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

/// The shortened keep-alive rules the servers of these tests run with.
constexpr auto kPingPeriod = 100ms;
constexpr auto kReadDeadline = 1000ms;
constexpr auto kPingWriteDeadline = 200ms;
using test_support::kWait;
using test_support::RecordingDevice;

/// A listening server with the shortened durations and its recording device. Both live until
/// the process ends, as the server's I/O threads do.
struct TestServer {
  Server* server;
  RecordingDevice* device;
};

TestServer startServer() {
  auto* device = new RecordingDevice();
  static auto* servers = new std::vector<std::shared_ptr<Server>>();
  ServerOptions options;
  options.pingPeriod = kPingPeriod;
  options.readDeadline = kReadDeadline;
  options.pingWriteDeadline = kPingWriteDeadline;
  auto server = Server::New("ws://127.0.0.1:9", Assets{}, *device, options);
  EXPECT_EQ(server->Listen(), "");
  servers->push_back(server);
  return {server.get(), device};
}

bool isConnected(Server& s) { return s.statusSnapshot().connected; }

/// A ping seen by a client: when it came and what it carried.
struct SeenPing {
  Clock::time_point at;
  std::string payload;
};

/// A WebSocket client on loopback with its own I/O thread. The handshake is made in the
/// constructor; `started` is the time just before it began, so the server accepted later.
class Phone {
 public:
  Phone(int port, const std::string& token) : ws_(ioc_) {
    started = Clock::now();
    net::connect(beast::get_lowest_layer(ws_),
                 std::vector<tcp::endpoint>{{net::ip::make_address("127.0.0.1"),
                                             static_cast<unsigned short>(port)}});
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view payload) {
      if (kind != websocket::frame_type::ping) return;
      std::lock_guard lock(m_);
      pings_.push_back({Clock::now(), std::string(payload)});
    });
    ws_.handshake("127.0.0.1:" + std::to_string(port), "/ws?k=" + token);
  }

  ~Phone() {
    auto close = [this] {
      beast::error_code ec;
      beast::get_lowest_layer(ws_).close(ec);
    };
    if (!thread_.joinable()) {
      close();
      return;
    }
    // Closed on the client's own thread; the I/O thread then runs out of work and ends.
    net::post(ioc_, close);
    work_.reset();
    thread_.join();
  }

  /// Starts reading on the client's thread; reading answers each ping with a pong.
  void startReading() {
    doRead();
    thread_ = std::thread([this] { ioc_.run(); });
  }

  /// Sends one text message from the client's thread and waits until it has been written.
  beast::error_code send(const std::string& text) {
    auto done = std::make_shared<std::promise<beast::error_code>>();
    auto message = std::make_shared<std::string>(text);
    net::post(ioc_, [this, done, message] {
      ws_.async_write(net::buffer(*message), [done, message](beast::error_code ec, std::size_t) {
        done->set_value(ec);
      });
    });
    auto future = done->get_future();
    if (future.wait_for(kWait) != std::future_status::ready) return net::error::timed_out;
    return future.get();
  }

  /// Sends one text message on the caller's thread (only while nothing reads).
  beast::error_code sendNow(const std::string& text) {
    beast::error_code ec;
    ws_.write(net::buffer(text), ec);
    return ec;
  }

  /// Sends a close frame with `code` and waits until the server's close frame has been read
  /// (the close operation's result) and the read loop has ended.
  beast::error_code closeAndWait(websocket::close_code code) {
    auto done = std::make_shared<std::promise<beast::error_code>>();
    net::post(ioc_, [this, done, code] {
      ws_.async_close(code, [done](beast::error_code ec) { done->set_value(ec); });
    });
    auto future = done->get_future();
    if (future.wait_for(kWait) != std::future_status::ready) return net::error::timed_out;
    std::unique_lock lock(m_);
    cv_.wait_for(lock, kWait, [&] { return readEnded_.has_value(); });
    return future.get();
  }

  /// Reads on the caller's thread until the connection fails (only while nothing else reads).
  beast::error_code readUntilFailure() {
    beast::error_code ec;
    beast::flat_buffer buffer;
    while (!ec) ws_.read(buffer, ec);
    return ec;
  }

  std::vector<SeenPing> pings() {
    std::lock_guard lock(m_);
    return pings_;
  }

  /// How the read loop ended, if it has.
  std::optional<beast::error_code> readEnded() {
    std::lock_guard lock(m_);
    return readEnded_;
  }

  /// The close code the server sent, after the read loop ended on a close frame.
  websocket::close_reason closeReason() const { return ws_.reason(); }

  Clock::time_point started;

 private:
  void doRead() {
    ws_.async_read(buffer_, [this](beast::error_code ec, std::size_t) {
      if (ec) {
        {
          std::lock_guard lock(m_);
          readEnded_ = ec;
        }
        cv_.notify_all();
        return;
      }
      buffer_.consume(buffer_.size());
      doRead();
    });
  }

  net::io_context ioc_;
  /// Keeps the I/O thread running after the read loop has ended, until the destructor.
  net::executor_work_guard<net::io_context::executor_type> work_ = net::make_work_guard(ioc_);
  websocket::stream<tcp::socket> ws_;
  beast::flat_buffer buffer_;
  std::thread thread_;
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<SeenPing> pings_;
  std::optional<beast::error_code> readEnded_;
};

TEST(PhoneChannelKeepAlive, SilentClientIsDroppedAfterTheReadDeadlineAndButtonsAreReleased) {
  TestServer s = startServer();
  Phone phone(s.server->Port(), s.server->Token());
  ASSERT_TRUE(s.device->waitFor("CursorPos")) << "the channel reads the pointer on accept";
  EXPECT_TRUE(isConnected(*s.server));

  // The client never reads, so it never answers a ping.
  auto leftUp = s.device->waitFor("LeftUp");
  ASSERT_TRUE(leftUp) << "a client that never answers pings must be dropped";
  EXPECT_GE(*leftUp - phone.started, kReadDeadline) << "dropped before the read deadline";
  ASSERT_TRUE(s.device->waitFor("RightUp"));
  EXPECT_EQ(s.device->names(), (std::vector<std::string>{"CursorPos", "LeftUp", "RightUp"}));
  EXPECT_TRUE(test_support::waitUntil([&] { return !isConnected(*s.server); }));

  // What reached the client: pings while it was silent, then the transport's end, never a close
  // frame.
  beast::error_code ec = phone.readUntilFailure();
  EXPECT_NE(ec, websocket::error::closed) << "the program ends a silent client without a close frame";
  EXPECT_FALSE(phone.pings().empty()) << "pings were sent while the client stayed silent";
}

TEST(PhoneChannelKeepAlive, DataMessagesDoNotMoveTheReadDeadline) {
  TestServer s = startServer();
  Phone phone(s.server->Port(), s.server->Token());
  ASSERT_TRUE(s.device->waitFor("CursorPos"));

  // Messages go out every 20 ms, but pings are never answered: the drop must still come.
  std::optional<Clock::time_point> leftUp;
  bool sendFailed = false;
  const auto until = Clock::now() + kWait;
  while (!leftUp && !sendFailed && Clock::now() < until) {
    sendFailed = static_cast<bool>(phone.sendNow("null"));  // the transport is gone
    leftUp = s.device->waitFor("LeftUp", 1, 20ms);
  }
  ASSERT_TRUE(leftUp || sendFailed)
      << "still connected after " << std::chrono::seconds(kWait).count()
      << " s of data messages without a single pong";
  if (!leftUp) leftUp = s.device->waitFor("LeftUp");
  ASSERT_TRUE(leftUp);
  EXPECT_GE(*leftUp - phone.started, kReadDeadline);
  ASSERT_TRUE(s.device->waitFor("RightUp"));
}

TEST(PhoneChannelKeepAlive, ClientAnsweringPingsStaysPastSeveralReadDeadlines) {
  TestServer s = startServer();
  Phone phone(s.server->Port(), s.server->Token());
  phone.startReading();
  ASSERT_TRUE(s.device->waitFor("CursorPos"));

  std::this_thread::sleep_for(4 * kReadDeadline);
  EXPECT_TRUE(isConnected(*s.server));
  EXPECT_FALSE(phone.readEnded()) << "the program dropped a client that answers its pings";
  EXPECT_EQ(s.device->names(), std::vector<std::string>{"CursorPos"}) << "no button was released";
  EXPECT_GE(phone.pings().size(), 3u);

  // The channel still carries messages, and a close from the phone is answered with its code.
  ASSERT_FALSE(phone.send(R"({"t":"click"})"));
  ASSERT_TRUE(s.device->waitFor("ClickLeft"));
  ASSERT_FALSE(phone.closeAndWait(websocket::close_code::going_away));
  EXPECT_TRUE(phone.readEnded());
  EXPECT_EQ(phone.closeReason().code, websocket::close_code::going_away);
  EXPECT_EQ(phone.closeReason().reason, "");
  ASSERT_TRUE(s.device->waitFor("RightUp"));
  EXPECT_EQ(s.device->names(),
            (std::vector<std::string>{"CursorPos", "ClickLeft", "LeftUp", "RightUp"}));
}

TEST(PhoneChannelKeepAlive, PingsComeAtThePingPeriodWithAnEmptyPayload) {
  TestServer s = startServer();
  Phone phone(s.server->Port(), s.server->Token());
  phone.startReading();
  std::this_thread::sleep_for(2s);
  // The pings first, then the time: a ping that comes in between is not counted.
  const std::vector<SeenPing> pings = phone.pings();
  const auto seenBy = Clock::now();

  ASSERT_GE(pings.size(), 3u) << "pings must come every " << kPingPeriod.count() << " ms";
  // A ping is written no sooner than one period after the one before it, and the first one
  // period after the accept, which followed `started`; so n pings take at least n periods.
  const auto periods = (seenBy - phone.started) / kPingPeriod;
  EXPECT_LE(static_cast<long long>(pings.size()), static_cast<long long>(periods));
  EXPECT_GE(pings.front().at - phone.started, kPingPeriod);
  for (std::size_t i = 0; i < pings.size(); ++i) {
    EXPECT_EQ(pings[i].payload, "") << "ping " << i;
  }
  EXPECT_FALSE(phone.readEnded());
}

/// One side of a phone's upgrade driven by hand: the server's end is handed to handleWS on its
/// own I/O context, which runs only when the test polls it; the client's end is read raw.
class HandDrivenPhone {
 public:
  HandDrivenPhone(Server& server, net::io_context& helper) : client_(helper) {
    tcp::acceptor acceptor(helper, {net::ip::make_address("127.0.0.1"), 0});
    client_.connect(acceptor.local_endpoint());
    tcp::socket end(ioc_);
    acceptor.accept(end);
    client_.non_blocking(true);
    beast::http::request<beast::http::string_body> req{beast::http::verb::get,
                                                       "/ws?k=" + server.Token(), 11};
    req.set(beast::http::field::host, "127.0.0.1");
    req.set(beast::http::field::connection, "Upgrade");
    req.set(beast::http::field::upgrade, "websocket");
    req.set(beast::http::field::sec_websocket_version, "13");
    req.set(beast::http::field::sec_websocket_key, "dGhlIHNhbXBsZSBub25jZQ==");
    handleWS(server, std::move(end), std::move(req), beast::flat_buffer{});
  }

  /// Runs the server end's handlers one at a time until the client holds the complete 101
  /// answer, and not one handler more; false if it never comes.
  bool pollUntilAnswered() {
    for (auto until = Clock::now() + kWait; Clock::now() < until;) {
      readAvailable();
      if (received_.find("\r\n\r\n") != std::string::npos) {
        return received_.starts_with("HTTP/1.1 101");
      }
      if (ioc_.poll_one() == 0) std::this_thread::sleep_for(1ms);
    }
    return false;
  }

  /// Runs every ready handler of the server end.
  void poll() { ioc_.poll(); }

  /// Whether the server has closed its end: the client reads the end of the stream or a reset.
  bool closedByServer() {
    readAvailable();
    return ended_;
  }

 private:
  void readAvailable() {
    char chunk[512];
    for (;;) {
      beast::error_code ec;
      const std::size_t n = client_.read_some(net::buffer(chunk), ec);
      if (ec == net::error::would_block) return;
      if (ec) {
        ended_ = true;
        return;
      }
      received_.append(chunk, n);
    }
  }

  net::io_context ioc_;
  tcp::socket client_;
  std::string received_;
  bool ended_ = false;
};

// Which phone is newer is what the phones see: one that opens after another's 101 has arrived
// replaces it, however late the older one's own upgrade finishes on the server's threads.
TEST(PhoneChannelTakeover, PhoneOpenedAfterAnothersAnswerReplacesItWhateverTheUpgradeOrder) {
  auto* device = new RecordingDevice();  // outlives the server, as in startServer
  static auto* servers = new std::vector<std::shared_ptr<Server>>();
  auto server = Server::New("ws://127.0.0.1:9", Assets{}, *device);
  servers->push_back(server);
  net::io_context helper;

  HandDrivenPhone older(*server, helper);
  ASSERT_TRUE(older.pollUntilAnswered());
  // The older phone has its answer, but the rest of its upgrade has not run yet: the newer
  // phone opens and finishes its upgrade first.
  HandDrivenPhone newer(*server, helper);
  ASSERT_TRUE(newer.pollUntilAnswered());
  for (int i = 0; i < 20; ++i) {
    newer.poll();
    older.poll();
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(older.closedByServer()) << "the older phone must be closed";
  EXPECT_FALSE(newer.closedByServer()) << "the newer phone must stay";
  EXPECT_TRUE(isConnected(*server));
  // The older phone's end released both buttons and left the newer phone current.
  EXPECT_EQ(device->names(), (std::vector<std::string>{"CursorPos", "CursorPos", "LeftUp", "RightUp"}));
}

}  // namespace
}  // namespace verdalo::server
