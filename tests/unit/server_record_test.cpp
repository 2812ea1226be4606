// The server record's fixed part: what New and Listen set can be read by anyone and changed by
// no one, and the settings given to New are the ones the running server uses.
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "protocol/status_document.h"
#include "server/server.h"
#include "unit/recording_device.h"

namespace verdalo::server {
namespace {

// Each of these is fixed once New or Listen has set it: no code outside the record may write it.
template <class S> concept TokenWritable = requires(S& s) { s.token = std::string(); };
template <class S> concept PortWritable = requires(S& s) { s.port = 1; };
template <class S> concept LanURLWritable = requires(S& s) { s.lanURL = std::string(); };
template <class S> concept LanURLsWritable = requires(S& s) { s.lanURLs.clear(); };
template <class S> concept RemoteURLWritable = requires(S& s) { s.remoteURL = std::string(); };
template <class S> concept RelayWSURLWritable = requires(S& s) { s.relayWSURL = std::string(); };
template <class S> concept SecretWritable = requires(S& s) { s.secret = std::string(); };
template <class S> concept RoomCodeWritable = requires(S& s) { s.roomCode = std::string(); };
template <class S> concept AssetsWritable = requires(S& s) { s.assets = Assets{}; };
template <class S> concept DeviceWritable = requires(S& s) { s.device = nullptr; };
template <class S> concept SettingsWritable = requires(S& s) { s.Options().requestTimeout = {}; };
static_assert(!TokenWritable<Server>);
static_assert(!PortWritable<Server>);
static_assert(!LanURLWritable<Server>);
static_assert(!LanURLsWritable<Server>);
static_assert(!RemoteURLWritable<Server>);
static_assert(!RelayWSURLWritable<Server>);
static_assert(!RoomCodeWritable<Server>);
static_assert(!SecretWritable<Server>);
static_assert(!AssetsWritable<Server>);
static_assert(!DeviceWritable<Server>);
static_assert(!SettingsWritable<Server>);

using QuietDevice = test_support::RecordingDevice;

/// The status line of the answer to a POST to `target` whose header announces `bodyBytes` bytes
/// (all sent), or "" when the connection failed.
std::string postStatusLine(int port, const std::string& target, std::size_t bodyBytes) {
  namespace net = boost::asio;
  net::io_context ioc;
  net::ip::tcp::socket socket(ioc);
  boost::system::error_code ec;
  socket.connect({net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)}, ec);
  if (ec) return {};
  const std::string request = "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\nContent-Type: application/json\r\nContent-Length: " +
                              std::to_string(bodyBytes) + "\r\n\r\n" + std::string(bodyBytes, ' ');
  net::write(socket, net::buffer(request), ec);
  std::string answer;
  net::read_until(socket, net::dynamic_buffer(answer), "\r\n", ec);
  return answer.substr(0, answer.find("\r\n"));
}

/// Records made here live as long as the process, as the program's own record does.
std::shared_ptr<Server> listening(ServerOptions options) {
  static auto* keep = new std::vector<std::shared_ptr<Server>>();
  static auto* device = new QuietDevice();
  auto s = Server::New("ws://127.0.0.1:9/", Assets{}, *device, options);
  EXPECT_EQ(s->Listen(), "");
  keep->push_back(s);
  return s;
}

TEST(ServerRecord, AccessorsShowWhatNewAndListenSet) {
  auto s = listening({});
  EXPECT_TRUE(std::regex_match(s->Token(), std::regex("[0-9a-f]{16}"))) << s->Token();
  EXPECT_GT(s->Port(), 0);
  EXPECT_TRUE(std::regex_match(s->Secret(), std::regex("[A-Za-z0-9_-]{22}"))) << s->Secret();
  EXPECT_EQ(s->LocalURL(), "http://127.0.0.1:" + std::to_string(s->Port()) + "/host?s=" + s->Secret());
  std::smatch room;
  const std::string relayWSURL = s->RelayWSURL();
  ASSERT_TRUE(std::regex_match(relayWSURL, room, std::regex("ws://127\\.0\\.0\\.1:9/ws\\?k=([2-9A-HJ-NP-Z]{10})&role=host")))
      << relayWSURL;
  EXPECT_EQ(s->RemoteURL(), "http://127.0.0.1:9/phone/?k=" + room[1].str());
  const protocol::StatusSnapshot snap = s->statusSnapshot();
  EXPECT_EQ(snap.token, s->Token());
  EXPECT_EQ(snap.url, s->LANURL());
  EXPECT_EQ(snap.remoteURL, s->RemoteURL());
  ASSERT_FALSE(snap.urls.empty());
  EXPECT_EQ(snap.urls.front(), s->LANURL());
  EXPECT_NE(s->LANURL().find(":" + std::to_string(s->Port()) + "/"), std::string::npos) << s->LANURL();
}

TEST(ServerRecord, RevokeRenewsTokenRoomAndEveryAddressTogether) {
  auto s = listening({});
  const std::string secret = s->Secret(), token = s->Token(), lan = s->LANURL(), remote = s->RemoteURL();
  const std::string relay = s->RelayWSURL();
  int announced = 0;
  s->onRevoked = [&announced] { ++announced; };
  s->Revoke();
  EXPECT_EQ(announced, 1);
  EXPECT_EQ(s->Secret(), secret);
  EXPECT_NE(s->Token(), token);
  EXPECT_EQ(s->LANURL(), lan.substr(0, lan.size() - token.size()) + s->Token());
  std::smatch room;
  const std::string relayWSURL = s->RelayWSURL();
  ASSERT_TRUE(std::regex_match(relayWSURL, room, std::regex("ws://127\\.0\\.0\\.1:9/ws\\?k=([2-9A-HJ-NP-Z]{10})&role=host")));
  EXPECT_NE(relayWSURL, relay);
  EXPECT_EQ(s->RemoteURL(), "http://127.0.0.1:9/phone/?k=" + room[1].str());
  EXPECT_NE(s->RemoteURL(), remote);
  const protocol::StatusSnapshot snap = s->statusSnapshot();
  EXPECT_EQ(snap.token, s->Token());
  EXPECT_EQ(snap.url, s->LANURL());
  EXPECT_EQ(snap.remoteURL, s->RemoteURL());
}

TEST(ServerRecord, TheHttpSideUsesTheSettingsGivenToNew) {
  // The body limit is one of the settings: a body above it is refused, one at it is read.
  ServerOptions small;
  small.bodyLimit = 64;
  auto s = listening(small);
  EXPECT_EQ(s->Options().bodyLimit, 64u);
  EXPECT_EQ(postStatusLine(s->Port(), "/host/settings", 65), "HTTP/1.1 413 Payload Too Large");
  EXPECT_NE(postStatusLine(s->Port(), "/host/settings", 64), "HTTP/1.1 413 Payload Too Large");
  // The default is 64 KiB.
  auto d = listening({});
  EXPECT_NE(postStatusLine(d->Port(), "/host/settings", 65), "HTTP/1.1 413 Payload Too Large");
  EXPECT_EQ(postStatusLine(d->Port(), "/host/settings", 64 * 1024 + 1), "HTTP/1.1 413 Payload Too Large");
}

}  // namespace
}  // namespace verdalo::server
