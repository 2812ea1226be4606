// Room notices from the relay: which messages count phones, and how a count is read.
#include <gtest/gtest.h>

#include "relay/room_notice.h"

namespace verdalo::relay {
namespace {

// Feeds raw relay messages to readRoomNotice and checks two separate decisions: whether the
// message is a notice at all, and whether its phone count is usable. A wrong type name, a
// top-level array, cut-off JSON or empty input gives no notice. A bad count such as -1, 1.5 or "3"
// keeps the notice and drops only the number.
TEST(RoomNotice, Table) {
  using K = RoomNotice::Kind;
  struct Case {
    const char* payload;
    bool notice;
    K kind;
    // Empty when the count is absent or unusable; a count that is too large is capped instead, so
    // 99999999999 reads as kMaxRoomPhones.
    std::optional<int> phones;
  };
  const Case cases[] = {
      {R"({"t":"phone_joined","phones":1})", true, K::joined, 1},
      {R"({"phones":2,"t":"phone_joined"})", true, K::joined, 2},
      {R"({"t":"phone_left","phones":0})", true, K::left, 0},
      {R"({"t":"phone_left","phones":12})", true, K::left, 12},
      {R"({"t":"phone_joined"})", true, K::joined, std::nullopt},
      {R"({"t":"phone_left"})", true, K::left, std::nullopt},
      {R"({"t":"phone_joined","phones":-1})", true, K::joined, std::nullopt},
      {R"({"t":"phone_joined","phones":1.5})", true, K::joined, std::nullopt},
      {R"({"t":"phone_joined","phones":"3"})", true, K::joined, std::nullopt},
      {R"({"t":"phone_joined","phones":99999999999})", true, K::joined, kMaxRoomPhones},
      {R"({"t":"move","dx":1,"dy":2})", false, K::joined, std::nullopt},
      {R"({"t":"PHONE_JOINED","phones":1})", false, K::joined, std::nullopt},
      {R"(["phone_joined"])", false, K::joined, std::nullopt},
      {R"({"t":"phone_joined","phones":1)", false, K::joined, std::nullopt},
      {"", false, K::joined, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto n = readRoomNotice(c.payload);
    ASSERT_EQ(n.has_value(), c.notice) << c.payload;
    // Rows without a notice stop here, so the K::joined they carry is only a filler.
    if (!n) continue;
    EXPECT_EQ(n->kind, c.kind) << c.payload;
    EXPECT_EQ(n->phones, c.phones) << c.payload;
  }
}

}  // namespace
}  // namespace verdalo::relay
