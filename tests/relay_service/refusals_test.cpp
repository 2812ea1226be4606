// Refusals: names, the key=value line, the per-reason log limit and the counts.
#include "relay_service/rules/refusals.h"

#include "relay_service/ops/metrics.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace verdalo::relay_service {
namespace {

using namespace std::chrono_literals;

TEST(Refusals, LinesNameReasonPeerAndOnlyARoomLabel) {
  const std::tuple<RefusalReason, const char*, const char*, const char*, std::uint64_t, const char*> table[] = {
      {RefusalReason::Takeover, "203.0.113.5", "ABCDEFGHJK", "", 0,
       "event=refused reason=takeover peer=203.0.113.5 room=ABC\u2026"},
      {RefusalReason::GuessBudget, "2001:db8::1", "", "cooling", 0,
       "event=refused reason=guess_budget peer=2001:db8::1 detail=cooling"},
      {RefusalReason::AddressCap, "127.0.0.2", "", "", 7,
       "event=refused reason=address_cap peer=127.0.0.2 suppressed=7"},
      {RefusalReason::FullNode, "", "", "", 0, "event=refused reason=full_node peer=unknown"},
      {RefusalReason::Flood, "1.2.3.4", "PHONEROOM2", "rate", 0,
       "event=refused reason=flood peer=1.2.3.4 room=PHO\u2026 detail=rate"},
      {RefusalReason::BadRequest, "1.2.3.4", "", "query", 0, "event=refused reason=bad_request peer=1.2.3.4 detail=query"},
      {RefusalReason::Rate, "1.2.3.4", "", "", 0, "event=refused reason=rate peer=1.2.3.4"},
      {RefusalReason::RoomFull, "1.2.3.4", "ROOM", "", 0, "event=refused reason=room_full peer=1.2.3.4 room=ROO\u2026"},
      {RefusalReason::NoHost, "1.2.3.4", "NOHOST2345", "", 0, "event=refused reason=no_host peer=1.2.3.4 room=NOH\u2026"},
  };
  for (const auto& [reason, peer, room, detail, suppressed, line] : table) {
    EXPECT_EQ(refusalLine(reason, peer, room, detail, suppressed), line);
  }
}

TEST(Refusals, AFloodOfRefusalsWritesAFewLinesPerInterval) {
  LineLimit limit(kRefusalReasons, 2, 10s);
  const auto t0 = LineLimit::Clock::time_point(1000h);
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
    EXPECT_EQ(limit.admit(static_cast<std::size_t>(reason), t0 + std::chrono::seconds(at), suppressed), written) << at;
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
  EXPECT_EQ(lines[0], "event=refused reason=address_cap peer=127.0.0.2");
}

TEST(Refusals, EachReasonIsSpelledAlikeInLogLinesAndMetrics) {
  // [reason, the label operators scrape]
  const std::pair<RefusalReason, std::string> names[] = {
      {RefusalReason::Takeover, "takeover"},       {RefusalReason::GuessBudget, "guess_budget"},
      {RefusalReason::AddressCap, "address_cap"},  {RefusalReason::FullNode, "full_node"},
      {RefusalReason::Flood, "flood"},             {RefusalReason::BadRequest, "bad_request"},
      {RefusalReason::Rate, "rate"},               {RefusalReason::RoomFull, "room_full"},
      {RefusalReason::NoHost, "no_host"},           {RefusalReason::Origin, "origin"},
      {RefusalReason::Unfinished, "unfinished"},
  };
  static_assert(std::size(names) == kRefusalReasons);
  for (const auto& [reason, name] : names) {
    MetricsSnapshot s;
    s.refusals[static_cast<std::size_t>(reason)] = 1;
    const std::string sample = "verdalo_relay_refusals_total{reason=\"" + name + "\"} 1\n";
    EXPECT_NE(formatMetrics(s).find(sample), std::string::npos) << name;
    EXPECT_EQ(refusalLine(reason, "192.0.2.1", "", "", 0), "event=refused reason=" + name + " peer=192.0.2.1");
  }
}

TEST(Refusals, AnswersComeFromTheTable) {
  using namespace std::chrono_literals;
  // [reason, the rule's wait, status, body, Retry-After ("" for none)]
  const std::tuple<RefusalReason, std::chrono::milliseconds, unsigned, const char*, const char*> table[] = {
      {RefusalReason::FullNode, 0ms, 503, "server full\n", "10"},
      {RefusalReason::RoomFull, 3000ms, 503, "room full\n", "10"},  // fixed: the rule's wait is not used
      {RefusalReason::Rate, 1000ms, 429, "too many new connections from this address\n", "1"},
      {RefusalReason::AddressCap, 10000ms, 429, "too many connections from this address\n", "10"},
      {RefusalReason::GuessBudget, 3599001ms, 429, "too many unknown room codes from this address\n", "3600"},
      {RefusalReason::GuessBudget, 0ms, 429, "too many unknown room codes from this address\n", "1"},
      {RefusalReason::Takeover, 5000ms, 409, "room has a live host\n", ""},
      {RefusalReason::NoHost, 0ms, 404, "no host in this room\n", ""},
      {RefusalReason::Origin, 0ms, 403, "cross-origin request refused\n", ""},
  };
  for (const auto& [reason, wait, status, body, retry] : table) {
    const auto a = refusalAnswer(reason, wait);
    EXPECT_EQ(a.status, status) << refusalName(reason);
    EXPECT_EQ(a.body, body) << refusalName(reason);
    std::string retryAfter;
    for (const auto& [name, value] : a.headers) {
      if (name == "Retry-After") retryAfter = value;
    }
    EXPECT_EQ(retryAfter, retry) << refusalName(reason);
  }
}
}  // namespace
}  // namespace verdalo::relay_service
