// The rooms of the relay with recording peers: places, join notices, a live host keeping its
// room, replacement of a silent one, forwarding, room lifetime and the log lines.
#include "relay_service/rooms/room_registry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <tuple>
#include <vector>

namespace verdalo::relay_service {
namespace {

using namespace std::chrono_literals;

/// The liveness window of these tests.
constexpr auto kWindow = 45s;
/// A fixed time: hosts are heard at or before it.
const RoomPeer::Clock::time_point kNow = RoomPeer::Clock::time_point(1000h);

/// A host that records what reaches it, last heard at `heard`.
struct RecordingHost : RoomPeer {
  std::vector<std::string> got;
  int replacedCalls = 0;
  int probes = 0;
  Clock::time_point heard = kNow;
  void deliver(std::shared_ptr<const RelayMessage> m) override {
    got.push_back((m->binary ? "bin:" : "") + m->payload);
  }
  void replaced() override { ++replacedCalls; }
  Clock::time_point lastHeard() const override { return heard; }
  void probe() override { ++probes; }
};

struct Fixture : ::testing::Test {
  std::vector<std::string> lines;
  RoomRegistry rooms{2, kWindow, [this](std::string_view l) { lines.emplace_back(l); }};
  /// Claims code for host at kNow.
  std::shared_ptr<Room> hostJoined(const std::string& code, std::shared_ptr<RoomPeer> host) {
    return rooms.claimHost(code, std::move(host), kNow);
  }
  /// A phone place in code's room, or none.
  std::shared_ptr<Room> reservePhone(const std::string& code) { return rooms.reservePhone(code).room; }
  static std::shared_ptr<const RelayMessage> text(std::string s) {
    return std::make_shared<const RelayMessage>(RelayMessage{std::move(s), false, {}});
  }
};

TEST_F(Fixture, PhonesAreAnnouncedAndForwardedToTheHost) {
  auto host = std::make_shared<RecordingHost>();
  auto room = hostJoined("ROOMCODE23", host);
  auto place = reservePhone("ROOMCODE23");
  ASSERT_EQ(place, room);
  EXPECT_TRUE(host->got.empty()) << "a reserved place is not yet a phone";
  rooms.phoneJoined(place);
  EXPECT_TRUE(rooms.forward(place, text("a")));
  EXPECT_TRUE(rooms.forward(place, std::make_shared<const RelayMessage>(RelayMessage{"b", true, {}})));
  EXPECT_EQ(host->got, (std::vector<std::string>{R"({"t":"phone_joined","phones":1})", "a", "bin:b"}));
  EXPECT_EQ(lines, (std::vector<std::string>{"room ROO\u2026 host joined",
                                              "room ROO\u2026 phone joined (1 phone)"}));
}

TEST_F(Fixture, PlacesAreLimitedAndGivenBack) {
  hostJoined("FULL", std::make_shared<RecordingHost>());
  hostJoined("OTHER", std::make_shared<RecordingHost>());
  lines.clear();
  auto a = reservePhone("FULL");
  auto b = reservePhone("FULL");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(rooms.reservePhone("FULL").outcome, PhonePlace::Outcome::Full);
  EXPECT_TRUE(reservePhone("OTHER")) << "the limit is per room";
  rooms.phoneLeft(b, false);  // an upgrade that failed gives its place back, silently
  EXPECT_TRUE(reservePhone("FULL"));
  EXPECT_TRUE(lines.empty());
}

TEST_F(Fixture, APhoneCannotOpenARoom) {
  EXPECT_EQ(rooms.reservePhone("NOBODY2345").outcome, PhonePlace::Outcome::NoHost);
  EXPECT_EQ(rooms.rooms(), 0u) << "a refused phone leaves nothing behind";
  EXPECT_TRUE(lines.empty());
}

TEST_F(Fixture, MessagesWithoutAHostAreDropped) {
  auto first = std::make_shared<RecordingHost>();
  auto room = hostJoined("NOHOST", first);
  auto place = reservePhone("NOHOST");
  rooms.phoneJoined(place);
  rooms.hostLeft(room, first.get(), "left");
  EXPECT_EQ(rooms.reservePhone("NOHOST").outcome, PhonePlace::Outcome::NoHost)
      << "a room whose host left takes no new phones";
  EXPECT_FALSE(rooms.forward(place, text("lost")));
  auto host = std::make_shared<RecordingHost>();
  hostJoined("NOHOST", host);
  EXPECT_TRUE(host->got.empty()) << "nothing was kept and no notice for a phone already there";
  EXPECT_EQ(rooms.reservePhone("NOHOST").outcome, PhonePlace::Outcome::Reserved);
  EXPECT_TRUE(rooms.forward(place, text("kept")));
  EXPECT_EQ(host->got, std::vector<std::string>{"kept"});
}

TEST_F(Fixture, ALiveHostKeepsItsRoomAndIsProbed) {
  // [last heard before now, claim taken]: heard within the window is alive.
  const std::pair<std::chrono::seconds, bool> table[] = {
      {0s, false}, {30s, false}, {44s, false}, {45s, true}, {90s, true}};
  for (const auto& [ago, taken] : table) {
    RoomRegistry r{2, kWindow, {}};
    auto current = std::make_shared<RecordingHost>();
    current->heard = kNow - ago;
    ASSERT_TRUE(r.claimHost("LIVE", current, current->heard));
    auto newcomer = std::make_shared<RecordingHost>();
    EXPECT_EQ(r.liveHost("LIVE", kNow), !taken) << ago.count();
    EXPECT_EQ(r.claimHost("LIVE", newcomer, kNow) != nullptr, taken) << ago.count();
    EXPECT_EQ(current->replacedCalls, taken ? 1 : 0) << ago.count();
    // A refused newcomer makes the live host be probed (by the check and by the claim).
    EXPECT_EQ(current->probes, taken ? 0 : 2) << ago.count();
    auto place = r.reservePhone("LIVE");
    ASSERT_TRUE(place.room);
    r.phoneJoined(place.room);
    EXPECT_EQ((taken ? newcomer : current)->got.size(), 1u) << "the phone reaches the room's host";
    EXPECT_EQ((taken ? current : newcomer)->got.size(), 0u) << "and never the other";
  }
}

TEST_F(Fixture, ASilentHostIsReplaced) {
  auto old = std::make_shared<RecordingHost>();
  auto newer = std::make_shared<RecordingHost>();
  auto room = hostJoined("SWAP", old);
  auto place = reservePhone("SWAP");
  rooms.phoneJoined(place);
  old->heard = kNow - kWindow;
  hostJoined("SWAP", newer);
  EXPECT_EQ(old->replacedCalls, 1);
  rooms.forward(place, text("m"));
  EXPECT_EQ(newer->got, std::vector<std::string>{"m"});
  rooms.hostLeft(room, old.get(), "left");  // the replaced host's end changes nothing
  EXPECT_TRUE(rooms.forward(place, text("n")));
  EXPECT_EQ(newer->got, (std::vector<std::string>{"m", "n"}));
  EXPECT_EQ(lines.back(), "room SWA\u2026 host replaced");
}

TEST_F(Fixture, ARoomEndsWithItsLastConnection) {
  auto host = std::make_shared<RecordingHost>();
  auto room = hostJoined("LIFE", host);
  auto place = reservePhone("LIFE");
  rooms.phoneJoined(place);
  EXPECT_EQ(rooms.rooms(), 1u);
  rooms.hostLeft(room, host.get(), "dropped: not reading");
  EXPECT_EQ(rooms.rooms(), 1u);
  rooms.phoneLeft(place, true);
  EXPECT_EQ(rooms.rooms(), 0u);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "room LIF\u2026 host joined", "room LIF\u2026 phone joined (1 phone)",
                       "room LIF\u2026 host dropped: not reading",
                       "room LIF\u2026 phone left (0 phones)", "room LIF\u2026 closed"}));
  // The same code makes a fresh room; a late end of the old one neither closes nor logs it.
  auto host2 = std::make_shared<RecordingHost>();
  auto fresh = hostJoined("LIFE", host2);
  EXPECT_NE(fresh, room);
  rooms.hostLeft(room, host.get(), "left");
  EXPECT_EQ(rooms.rooms(), 1u);
  EXPECT_EQ(lines.back(), "room LIF\u2026 host joined");
}

TEST_F(Fixture, TheHostHearsHowManyPhonesItsRoomHasAfterEachJoinAndLeave) {
  auto host = std::make_shared<RecordingHost>();
  auto room = hostJoined("COUNT23456", host);
  auto a = reservePhone("COUNT23456");
  auto b = reservePhone("COUNT23456");
  rooms.phoneJoined(a);
  rooms.phoneJoined(b);
  rooms.phoneLeft(a, true);
  rooms.phoneLeft(a, false);  // a place given back before its upgrade: no phone had joined
  rooms.phoneLeft(b, true);
  EXPECT_EQ(host->got, (std::vector<std::string>{R"({"t":"phone_joined","phones":1})",
                                                 R"({"t":"phone_joined","phones":2})",
                                                 R"({"t":"phone_left","phones":1})",
                                                 R"({"t":"phone_left","phones":0})"}));
  // A phone that leaves a room whose host has gone tells nobody.
  auto c = reservePhone("COUNT23456");
  rooms.phoneJoined(c);
  rooms.hostLeft(room, host.get(), "left");
  rooms.phoneLeft(c, true);
  EXPECT_EQ(host->got.back(), R"({"t":"phone_joined","phones":1})");
}

TEST_F(Fixture, TheRoomsSecretTakesItAtOnceAndNothingElseTakesALiveRoom) {
  // [the room's host secret hash, the newcomer's, its host heard ago, taken]
  const std::tuple<const char*, const char*, std::chrono::seconds, bool> table[] = {
      {"h1", "h1", 0s, true},    // the PC's own new link, even while the old one looks alive
      {"h1", "h2", 0s, false},   // another secret
      {"h1", "", 0s, false},     // no secret
      {"", "", 0s, false},       // a room of a host that sent none: the code alone is not enough
      {"", "h2", 0s, false},
      {"h1", "h2", 45s, true},   // a host silent past the window is replaced as before
      {"h1", "", 90s, true},
  };
  for (const auto& [roomSecret, newSecret, ago, taken] : table) {
    RoomRegistry r{2, kWindow, {}};
    auto current = std::make_shared<RecordingHost>();
    current->heard = kNow - ago;
    ASSERT_TRUE(r.claimHost("OWNED", current, current->heard, roomSecret));
    auto newcomer = std::make_shared<RecordingHost>();
    const std::string what = std::string(roomSecret) + "/" + newSecret + "/" + std::to_string(ago.count());
    EXPECT_EQ(r.liveHost("OWNED", kNow, newSecret), !taken) << what;
    EXPECT_EQ(r.claimHost("OWNED", newcomer, kNow, newSecret) != nullptr, taken) << what;
    EXPECT_EQ(current->replacedCalls, taken ? 1 : 0) << what;
    if (!taken) continue;
    // The newcomer holds the room now, with its own secret: the old one no longer takes it.
    if (*newSecret) {
      EXPECT_FALSE(r.liveHost("OWNED", kNow, newSecret)) << what;
    }
    if (std::string_view(roomSecret) != newSecret) {
      EXPECT_TRUE(r.liveHost("OWNED", kNow, roomSecret)) << what;
    }
  }
}

TEST_F(Fixture, AFloodOfRoomsWritesAFewRoomLinesOfEachKind) {
  // 200 rooms each opened, visited by a phone and closed within moments: the log keeps a few
  // lines of each kind, the rooms themselves all work and all close.
  constexpr int kRooms = 200;
  for (int i = 0; i < kRooms; ++i) {
    const std::string code = "FLOOD" + std::to_string(10000 + i);
    auto host = std::make_shared<RecordingHost>();
    auto room = hostJoined(code, host);
    ASSERT_TRUE(room);
    auto place = reservePhone(code);
    ASSERT_EQ(place, room);
    rooms.phoneJoined(place);
    EXPECT_TRUE(rooms.forward(place, text("x")));
    rooms.phoneLeft(place, true);
    rooms.hostLeft(room, host.get(), "left");
    EXPECT_EQ(host->got.size(), 3u) << "joined, the message, left";
  }
  EXPECT_EQ(rooms.rooms(), 0u);
  const std::string kinds[] = {" host joined", " phone joined (1 phone)", " phone left (0 phones)",
                               " host left", " closed"};
  for (const auto& kind : kinds) {
    std::size_t n = 0;
    for (const auto& l : lines) n += l.ends_with(kind);
    EXPECT_GE(n, 1u) << "the first lines of a kind are written:" << kind;
    EXPECT_LE(n, RoomRegistry::kLinesPerInterval) << "lines of kind" << kind;
  }
}

/// A joined phone that records being replaced by a newer one.
struct RecordingPhone : RoomPhone {
  int replacedCalls = 0;
  void replacedByNewer() override { ++replacedCalls; }
};

TEST_F(Fixture, AHostThatTakesOnePhoneHasTheOlderPhoneReplacedByANewerOne) {
  // [host asked for one phone, phones joining one after another (two places a room),
  //  times each was told a newer phone replaced it]
  const std::tuple<bool, int, std::vector<int>> table[] = {
      {true, 3, {1, 1, 0}},  // each newcomer replaces the phone before it, which then leaves
      {false, 2, {0, 0}},    // phones share the room
  };
  for (const auto& [onePhone, count, expected] : table) {
    const std::string code = onePhone ? "ONEPHONE23" : "MANYPHONE2";
    auto host = std::make_shared<RecordingHost>();
    auto room = rooms.claimHost(code, host, kNow, {}, onePhone);
    ASSERT_TRUE(room);
    std::vector<std::shared_ptr<RecordingPhone>> phones;
    std::vector<bool> gone;
    for (int i = 0; i < count; ++i) {
      phones.push_back(std::make_shared<RecordingPhone>());
      gone.push_back(false);
      auto place = reservePhone(code);
      ASSERT_EQ(place, room) << code << " phone " << i;
      rooms.phoneJoined(place, phones.back());
      // A replaced phone leaves as its channel closes, and its place is free again.
      for (int j = 0; j < i; ++j) {
        if (phones[j]->replacedCalls > 0 && !gone[j]) {
          rooms.phoneLeft(room, true, phones[j].get());
          gone[j] = true;
        }
      }
    }
    std::vector<int> calls;
    for (const auto& p : phones) calls.push_back(p->replacedCalls);
    EXPECT_EQ(calls, expected) << code;
  }
}

TEST_F(Fixture, ShortCodesAndLabels) {
  EXPECT_EQ(roomLabel("AB"), "AB\u2026");
  EXPECT_EQ(roomLabel("ABCDEFGHJK"), "ABC\u2026");
}

}  // namespace
}  // namespace verdalo::relay_service
