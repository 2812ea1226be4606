// The rooms of the relay with recording peers: places, join notices, replacement, forwarding,
// room lifetime and the log lines.
#include "relay_service/room_registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace verdalo::relay_service {
namespace {

/// A host that records what reaches it.
struct RecordingHost : RoomPeer {
  std::vector<std::string> got;
  int replacedCalls = 0;
  void deliver(std::shared_ptr<const RelayMessage> m) override {
    got.push_back((m->binary ? "bin:" : "") + m->payload);
  }
  void replaced() override { ++replacedCalls; }
};

struct Fixture : ::testing::Test {
  std::vector<std::string> lines;
  RoomRegistry rooms{2, [this](std::string_view l) { lines.emplace_back(l); }};
  static std::shared_ptr<const RelayMessage> text(std::string s) {
    return std::make_shared<const RelayMessage>(RelayMessage{std::move(s), false});
  }
};

TEST_F(Fixture, PhonesAreAnnouncedAndForwardedToTheHost) {
  auto host = std::make_shared<RecordingHost>();
  auto room = rooms.hostJoined("ROOMCODE23", host);
  auto place = rooms.reservePhone("ROOMCODE23");
  ASSERT_EQ(place, room);
  EXPECT_TRUE(host->got.empty()) << "a reserved place is not yet a phone";
  rooms.phoneJoined(place);
  EXPECT_TRUE(rooms.forward(place, text("a")));
  EXPECT_TRUE(rooms.forward(place, std::make_shared<const RelayMessage>(RelayMessage{"b", true})));
  EXPECT_EQ(host->got, (std::vector<std::string>{R"({"t":"phone_joined"})", "a", "bin:b"}));
  EXPECT_EQ(lines, (std::vector<std::string>{"room ROO\u2026 host joined",
                                              "room ROO\u2026 phone joined (1 phone)"}));
}

TEST_F(Fixture, PlacesAreLimitedAndGivenBack) {
  auto a = rooms.reservePhone("FULL");
  auto b = rooms.reservePhone("FULL");
  ASSERT_TRUE(a && b);
  EXPECT_FALSE(rooms.reservePhone("FULL"));
  EXPECT_TRUE(rooms.reservePhone("OTHER")) << "the limit is per room";
  rooms.phoneLeft(b, false);  // an upgrade that failed gives its place back, silently
  EXPECT_TRUE(rooms.reservePhone("FULL"));
  EXPECT_TRUE(lines.empty());
}

TEST_F(Fixture, MessagesWithoutAHostAreDropped) {
  auto place = rooms.reservePhone("NOHOST");
  rooms.phoneJoined(place);
  EXPECT_FALSE(rooms.forward(place, text("lost")));
  auto host = std::make_shared<RecordingHost>();
  rooms.hostJoined("NOHOST", host);
  EXPECT_TRUE(host->got.empty()) << "nothing was kept and no notice for a phone already there";
  EXPECT_TRUE(rooms.forward(place, text("kept")));
  EXPECT_EQ(host->got, std::vector<std::string>{"kept"});
}

TEST_F(Fixture, ANewerHostReplacesTheOlder) {
  auto old = std::make_shared<RecordingHost>();
  auto newer = std::make_shared<RecordingHost>();
  auto room = rooms.hostJoined("SWAP", old);
  auto place = rooms.reservePhone("SWAP");
  rooms.phoneJoined(place);
  rooms.hostJoined("SWAP", newer);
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
  auto room = rooms.hostJoined("LIFE", host);
  auto place = rooms.reservePhone("LIFE");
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
  auto fresh = rooms.hostJoined("LIFE", host2);
  EXPECT_NE(fresh, room);
  rooms.hostLeft(room, host.get(), "left");
  EXPECT_EQ(rooms.rooms(), 1u);
  EXPECT_EQ(lines.back(), "room LIF\u2026 host joined");
}

TEST_F(Fixture, ShortCodesAndLabels) {
  EXPECT_EQ(roomLabel("AB"), "AB\u2026");
  EXPECT_EQ(roomLabel("ABCDEFGHJK"), "ABC\u2026");
}

}  // namespace
}  // namespace verdalo::relay_service
