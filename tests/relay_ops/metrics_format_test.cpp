// The Prometheus text of the relay's metrics and its log lines, from known values.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "relay_service/rooms/live_sessions.h"
#include "relay_service/ops/metrics.h"
#include "relay_service/ops/relay_log.h"

namespace verdalo::relay_service {
namespace {

/// The lines of text that start with prefix.
std::vector<std::string> linesStarting(const std::string& text, const std::string& prefix) {
  // Walks the text line by line and returns matches in order, without their newline. A final
  // newline adds no empty line, and a last line without one is still examined.
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    auto end = text.find('\n', at);
    // When no newline is left, end is npos and the count is far too large; substr cuts it to the
    // rest of the text.
    std::string line = text.substr(at, end - at);
    // rfind with position 0 can match only at the start of the line, so a prefix further in
    // doesn't count.
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return out;
}

// Follows values along the whole path: counters in RelayMetrics, copied by snapshotOf into a
// snapshot, then printed by formatMetrics. Version, refusals, connection total, rooms and process
// figures are set on the snapshot directly, as this test doesn't count them through RelayMetrics.
TEST(RelayMetrics, SamplesCarryTheSnapshotsValues) {
  RelayMetrics m;
  m.forwardedMessages.add(7);
  m.forwardedBytes.add(280);
  m.hostsOpen.add(2);
  m.phonesOpen.add(3);
  m.phonesJoined.add(3);
  m.droppedMessages(DropReason::NoHost, 4);
  MetricsSnapshot s = snapshotOf(m);
  s.version = "0.1.0";
  s.refusals[static_cast<std::size_t>(RefusalReason::Rate)] = 2;
  s.refusals[static_cast<std::size_t>(RefusalReason::FullNode)] = 1;
  // No counter exists for the "other" role; it is what remains of the total: 9 open minus 2 hosts
  // and 3 phones gives the 4 expected below.
  s.openConnections = 9;
  s.rooms = 2;
  s.process.residentBytes = 4096;
  // A quarter is exact in binary, so the text can be compared literally. The value also catches
  // output cut to six significant digits, which would lose the seconds.
  s.process.startTimeSeconds = 1765000000.25;
  const std::string text = formatMetrics(s);
  // Each prefix ends in a space, a brace or a closing quote, so it can't match a longer metric
  // name or label value.
  const std::vector<std::pair<std::string, std::string>> expected{
      {"verdalo_relay_build_info{", "verdalo_relay_build_info{version=\"0.1.0\"} 1"},
      {"verdalo_relay_forwarded_messages_total ", "verdalo_relay_forwarded_messages_total 7"},
      {"verdalo_relay_forwarded_bytes_total ", "verdalo_relay_forwarded_bytes_total 280"},
      {"verdalo_relay_open_connections{role=\"host\"", "verdalo_relay_open_connections{role=\"host\"} 2"},
      {"verdalo_relay_open_connections{role=\"phone\"", "verdalo_relay_open_connections{role=\"phone\"} 3"},
      {"verdalo_relay_open_connections{role=\"other\"", "verdalo_relay_open_connections{role=\"other\"} 4"},
      {"verdalo_relay_rooms ", "verdalo_relay_rooms 2"},
      {"verdalo_relay_phones_joined ", "verdalo_relay_phones_joined 3"},
      {"verdalo_relay_refusals_total{reason=\"rate\"", "verdalo_relay_refusals_total{reason=\"rate\"} 2"},
      {"verdalo_relay_refusals_total{reason=\"full_node\"", "verdalo_relay_refusals_total{reason=\"full_node\"} 1"},
      {"verdalo_relay_refusals_total{reason=\"takeover\"", "verdalo_relay_refusals_total{reason=\"takeover\"} 0"},
      {"verdalo_relay_dropped_messages_total{reason=\"no_host\"",
       "verdalo_relay_dropped_messages_total{reason=\"no_host\"} 4"},
      {"process_resident_memory_bytes ", "process_resident_memory_bytes 4096"},
      {"process_start_time_seconds ", "process_start_time_seconds 1765000000.25"},
  };
  for (const auto& [prefix, line] : expected) {
    // Comparing with a one-element vector checks the value and also that the sample appears
    // exactly once.
    EXPECT_EQ(linesStarting(text, prefix), std::vector<std::string>{line}) << prefix;
  }
}

// Formats a default snapshot, so it checks that samples are written even while their count is
// zero. A Prometheus series that is present from the start lets a query see the first increase,
// which a series appearing at 1 would hide.
TEST(RelayMetrics, EveryFamilyHasHelpAndTypeAndEveryReasonASample) {
  const std::string text = formatMetrics(MetricsSnapshot{});
  for (const char* family : {"verdalo_relay_open_connections", "verdalo_relay_refusals_total",
                             "verdalo_relay_dropped_messages_total", "verdalo_relay_tls_handshake_failures_total",
                             "process_open_fds", "process_resident_memory_bytes", "process_start_time_seconds"}) {
    EXPECT_EQ(linesStarting(text, std::string("# HELP ") + family + " ").size(), 1u) << family;
    EXPECT_EQ(linesStarting(text, std::string("# TYPE ") + family + " ").size(), 1u) << family;
  }
  for (const char* reason : {"takeover", "guess_budget", "address_cap", "full_node", "flood", "bad_request",
                             "rate", "room_full", "no_host", "origin", "unfinished"}) {
    EXPECT_EQ(linesStarting(text, std::string("verdalo_relay_refusals_total{reason=\"") + reason + "\"} 0").size(), 1u)
        << reason;
  }
}

// The total and the role counts may be read at slightly different moments. Here 1 open minus 1
// host and 1 phone would be -1, which must be printed as 0.
TEST(RelayMetrics, OtherConnectionsNeverGoBelowZero) {
  MetricsSnapshot s;
  s.openConnections = 1;  // a scrape between a session's count and the connection's
  s.hostsOpen = 1;
  s.phonesOpen = 1;
  EXPECT_EQ(linesStarting(formatMetrics(s), "verdalo_relay_open_connections{role=\"other\"}"),
            std::vector<std::string>{"verdalo_relay_open_connections{role=\"other\"} 0"});
}

// Four threads of 100000 increments must give exactly 400000; a non-atomic add would lose some.
// The joins come before the snapshot so that every increment is finished when it is read.
TEST(RelayMetrics, CountsFromManyThreadsAddUp) {
  RelayMetrics m;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&m] {
      for (int i = 0; i < 100000; ++i) m.forwardedMessages.add();
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(snapshotOf(m).forwardedMessages, 400000);
}

TEST(RelayLog, LinesInBothFormats) {
  struct Case {
    LogFormat format;
    std::vector<LogField> fields;
    std::string msg;
    std::string line;
  };
  // Fields stand between level and msg, in the order given. In key=value form msg is always
  // quoted, while another value is quoted only when it needs it: the URL with colons and brackets
  // stays bare, the one with spaces and quotes doesn't, and an empty one becomes "". Line breaks
  // and control characters are escaped, so one record stays one line.
  const std::vector<Case> cases{
      {LogFormat::KeyValue, {}, "room ABC\u2026 host joined",
       "ts=2026-01-02T03:04:05.678Z level=info msg=\"room ABC\u2026 host joined\"\n"},
      {LogFormat::KeyValue, {{"tls", "off"}, {"listen", "http://[::1]:80"}, {"why", "a \"b\"=c"}, {"empty", ""}}, "x",
       "ts=2026-01-02T03:04:05.678Z level=info tls=off listen=http://[::1]:80 why=\"a \\\"b\\\"=c\" empty=\"\" msg=\"x\"\n"},
      {LogFormat::KeyValue, {}, "line\nbreak", "ts=2026-01-02T03:04:05.678Z level=info msg=\"line\\nbreak\"\n"},
      {LogFormat::Json, {{"tls", "on"}}, "a\\b\x01",
       "{\"ts\":\"2026-01-02T03:04:05.678Z\",\"level\":\"info\",\"tls\":\"on\",\"msg\":\"a\\\\b\\u0001\"}\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatLogLine(c.format, "2026-01-02T03:04:05.678Z", "info", c.fields, c.msg), c.line);
  }
}

// Three shapes of text are told apart. Text made of key=value pairs becomes fields and has no msg;
// text starting with "room" and an id gains event and room fields but keeps the whole sentence as
// msg; anything else is only a msg. In JSON, suppressed=7 comes out as a number.
TEST(RelayLog, TextFromOtherPartsBecomesFieldsInBothFormats) {
  const std::string ts = "2026-01-02T03:04:05.678Z";
  // [format, text, line]
  const std::tuple<LogFormat, const char*, const char*> table[] = {
      {LogFormat::KeyValue, "event=refused reason=rate peer=1.2.3.4",
       "ts=2026-01-02T03:04:05.678Z level=info event=refused reason=rate peer=1.2.3.4\n"},
      {LogFormat::KeyValue, "room ABC\u2026 closed",
       "ts=2026-01-02T03:04:05.678Z level=info event=room room=ABC\u2026 msg=\"room ABC\u2026 closed\"\n"},
      {LogFormat::Json, "event=refused reason=address_cap peer=2001:db8::1 room=ABC\u2026 suppressed=7",
       "{\"ts\":\"2026-01-02T03:04:05.678Z\",\"level\":\"info\",\"event\":\"refused\",\"reason\":\"address_cap\","
       "\"peer\":\"2001:db8::1\",\"room\":\"ABC\u2026\",\"suppressed\":7}\n"},
      {LogFormat::Json, "room ABC\u2026 phone joined (2 phones)",
       "{\"ts\":\"2026-01-02T03:04:05.678Z\",\"level\":\"info\",\"event\":\"room\",\"room\":\"ABC\u2026\","
       "\"msg\":\"room ABC\u2026 phone joined (2 phones)\"}\n"},
      {LogFormat::Json, "accept failed",
       "{\"ts\":\"2026-01-02T03:04:05.678Z\",\"level\":\"info\",\"msg\":\"accept failed\"}\n"},
  };
  for (const auto& [format, text, line] : table) EXPECT_EQ(formatTextLine(format, ts, text), line) << text;
}

TEST(RelayLog, JsonWritesCountsAsNumbers) {
  const std::string ts = "2026-01-02T03:04:05.678Z";
  // Only text that is a valid JSON number loses its quotes: 20000 and 0 do, but "08" stays a
  // string, since JSON forbids leading zeros and a bare 08 would make the line unparsable.
  EXPECT_EQ(formatLogLine(LogFormat::Json, ts, "info",
                          {{"event", "start"}, {"max_conns", "20000"}, {"zero", "0"}, {"port", "08"}, {"tls", "off"}},
                          "m"),
            "{\"ts\":\"2026-01-02T03:04:05.678Z\",\"level\":\"info\",\"event\":\"start\",\"max_conns\":20000,"
            "\"zero\":0,\"port\":\"08\",\"tls\":\"off\",\"msg\":\"m\"}\n");
}

TEST(RelayLog, TimestampIsUtcWithMilliseconds) {
  using namespace std::chrono;
  const system_clock::time_point t{milliseconds(1767323045678)};  // 2026-01-02 03:04:05.678 UTC
  EXPECT_EQ(logTimestamp(t), "2026-01-02T03:04:05.678Z");
  // The epoch has no fraction, so it checks that milliseconds are still written as three digits.
  EXPECT_EQ(logTimestamp(system_clock::time_point{}), "1970-01-01T00:00:00.000Z");
}

// An unknown name gives nullopt rather than a default format, which leaves the caller to decide
// how to treat a bad setting.
TEST(RelayLog, FormatNames) {
  EXPECT_EQ(parseLogFormat("kv"), LogFormat::KeyValue);
  EXPECT_EQ(parseLogFormat("json"), LogFormat::Json);
  EXPECT_EQ(parseLogFormat("text"), std::nullopt);
}

/// A session that records being told to go away.
struct RecordingPeer : GoingAwayPeer {
  // A count rather than a flag, so that a session told twice would fail the checks for 1.
  int told = 0;
  void goAway() override { ++told; }
};

// drain tells the open sessions before it returns, but its callback waits until none is left. The
// late session joins that wait: removing a and b isn't enough, and gone rises only with the third
// removal. The test's own pointers keep all three objects alive, so it is remove, not destruction,
// that counts.
TEST(LiveSessions, DrainTellsEverySessionAndReportsWhenTheLastHasGone) {
  LiveSessions live;
  auto a = std::make_shared<RecordingPeer>();
  auto b = std::make_shared<RecordingPeer>();
  live.add(a);
  live.add(b);
  int gone = 0;
  live.drain([&] { ++gone; });
  EXPECT_EQ(a->told, 1);
  EXPECT_EQ(b->told, 1);
  EXPECT_EQ(gone, 0);
  auto late = std::make_shared<RecordingPeer>();
  live.add(late);  // a session that starts during the stop is told at once
  EXPECT_EQ(late->told, 1);
  live.remove(a.get());
  live.remove(b.get());
  EXPECT_EQ(gone, 0);
  live.remove(late.get());
  EXPECT_EQ(gone, 1);
  live.remove(late.get());  // twice changes nothing
  EXPECT_EQ(gone, 1);
}

// With no session there is no later remove to trigger the report, so drain has to call back
// itself. The second callback is never run, and gone stays 1.
TEST(LiveSessions, DrainWithNothingOpenReportsAtOnce) {
  LiveSessions live;
  int gone = 0;
  live.drain([&] { ++gone; });
  EXPECT_EQ(gone, 1);
  live.drain([&] { ++gone; });  // a second stop does nothing
  EXPECT_EQ(gone, 1);
}

}  // namespace
}  // namespace verdalo::relay_service
