// Refusals: names, the key=value line, the per-reason log limit and the counts.
#include "relay_service/refusals.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace verdalo::relay_service {
namespace {

using namespace std::chrono_literals;

TEST(Refusals, LinesNameReasonPeerAndOnlyARoomLabel) {
  const std::tuple<RefusalReason, const char*, const char*, const char*, std::uint64_t, const char*> table[] = {
      {RefusalReason::Takeover, "203.0.113.5", "ABCDEFGHJK", "", 0,
       "event=refused reason=takeover peer=203.0.113.5 room=ABC\u2026"},
      {RefusalReason::GuessBudget, "2001:db8::1", "", "cooling", 0,
       "event=refused reason=guess-budget peer=2001:db8::1 detail=cooling"},
      {RefusalReason::AddressCap, "127.0.0.2", "", "", 7,
       "event=refused reason=address-cap peer=127.0.0.2 suppressed=7"},
      {RefusalReason::FullNode, "", "", "", 0, "event=refused reason=full-node peer=unknown"},
      {RefusalReason::Flood, "1.2.3.4", "PHONEROOM2", "rate", 0,
       "event=refused reason=flood peer=1.2.3.4 room=PHO\u2026 detail=rate"},
      {RefusalReason::BadRequest, "1.2.3.4", "", "query", 0, "event=refused reason=bad-request peer=1.2.3.4 detail=query"},
      {RefusalReason::Rate, "1.2.3.4", "", "", 0, "event=refused reason=rate peer=1.2.3.4"},
      {RefusalReason::RoomFull, "1.2.3.4", "ROOM", "", 0, "event=refused reason=room-full peer=1.2.3.4 room=ROO\u2026"},
      {RefusalReason::NoHost, "1.2.3.4", "NOHOST2345", "", 0, "event=refused reason=no-host peer=1.2.3.4 room=NOH\u2026"},
  };
  for (const auto& [reason, peer, room, detail, suppressed, line] : table) {
    EXPECT_EQ(refusalLine(reason, peer, room, detail, suppressed), line);
  }
}

TEST(Refusals, AFloodOfRefusalsWritesAFewLinesPerInterval) {
  RefusalLogLimit limit(2, 10s);
  const auto t0 = RefusalLogLimit::Clock::time_point(1000h);
  std::uint64_t suppressed = 99;
  // [seconds, reason, written, suppressed reported]
  const std::tuple<int, RefusalReason, bool, std::uint64_t> table[] = {
      {0, RefusalReason::Flood, true, 0},     {1, RefusalReason::Flood, true, 0},
      {2, RefusalReason::Flood, false, 0},    {3, RefusalReason::Flood, false, 0},
      {3, RefusalReason::Takeover, true, 0},  // each reason has its own allowance
      {10, RefusalReason::Flood, true, 2},    {11, RefusalReason::Flood, true, 0},
      {12, RefusalReason::Flood, false, 0},
  };
  for (const auto& [at, reason, written, reported] : table) {
    suppressed = 99;
    EXPECT_EQ(limit.admit(reason, t0 + std::chrono::seconds(at), suppressed), written) << at;
    if (written) EXPECT_EQ(suppressed, reported) << at;
  }
}

TEST(Refusals, EveryRefusalIsCountedAndFewAreLogged) {
  std::vector<std::string> lines;
  Refusals r([&](std::string_view l) { lines.emplace_back(l); });
  for (int i = 0; i < 1000; ++i) r.refuse(RefusalReason::AddressCap, "127.0.0.2");
  r.refuse(RefusalReason::GuessBudget, "127.0.0.3", {}, {}, false);
  EXPECT_EQ(r.count(RefusalReason::AddressCap), 1000u);
  EXPECT_EQ(r.count(RefusalReason::GuessBudget), 1u);
  EXPECT_EQ(r.count(RefusalReason::Takeover), 0u);
  EXPECT_EQ(lines.size(), Refusals::kLinesPerInterval);
  EXPECT_EQ(lines[0], "event=refused reason=address-cap peer=127.0.0.2");
}

}  // namespace
}  // namespace verdalo::relay_service
