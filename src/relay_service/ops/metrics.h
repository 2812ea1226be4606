// The relay's metrics: counters the connections bump with relaxed atomics, and the Prometheus
// text form of a snapshot of them. Pure: no socket, no clock, no file.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "relay_service/rules/refusals.h"

namespace verdalo::relay_service {

/// Why a forwarded message did not reach its host.
enum class DropReason : std::size_t {
  NoHost,    ///< the room had no host when the phone's message arrived
  HostGone,  ///< queued toward a host that left or was dropped before it was written
  Count_,
};
inline constexpr std::size_t kDropReasonCount = static_cast<std::size_t>(DropReason::Count_);

/// The label value of a drop reason ("no_host", "host_gone").
std::string_view dropLabel(DropReason r);

/// One monotonic or up-down count, bumped with relaxed atomics on its own cache line so that
/// threads counting different things do not slow each other.
class alignas(64) MetricCell {
 public:
  void add(std::int64_t n = 1) { v_.fetch_add(n, std::memory_order_relaxed); }
  void sub(std::int64_t n = 1) { v_.fetch_sub(n, std::memory_order_relaxed); }
  std::int64_t value() const { return v_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::int64_t> v_{0};
};

/// Every count the relay keeps while it runs; one per process, shared by all connections.
struct RelayMetrics {
  MetricCell hostsOpen;          ///< host WebSocket sessions open
  MetricCell phonesOpen;         ///< phone WebSocket sessions open (upgrading or joined)
  MetricCell phonesJoined;       ///< phones joined to a room now
  MetricCell phoneJoins;         ///< phones that have joined a room since start
  MetricCell forwardedMessages;  ///< phone messages handed to a host
  MetricCell forwardedBytes;     ///< payload bytes of those messages
  MetricCell tlsHandshakeFailures;
  MetricCell acceptedConnections;
  std::array<MetricCell, kDropReasonCount> dropped;

  void droppedMessages(DropReason r, std::int64_t n = 1) { dropped[static_cast<std::size_t>(r)].add(n); }
};

/// What the process itself reports, read by the caller (from /proc on Linux).
struct ProcessFacts {
  double startTimeSeconds = 0;  ///< since the Unix epoch
  double cpuSeconds = 0;        ///< user and system time
  std::int64_t openFds = 0;
  std::int64_t maxFds = 0;
  std::int64_t residentBytes = 0;
  std::int64_t virtualBytes = 0;
};

/// The values of one scrape, taken from the counters and the gauges computed at scrape time.
struct MetricsSnapshot {
  std::string version;              ///< the relay's version, for verdalo_relay_build_info
  std::int64_t openConnections = 0;  ///< every counted connection, upgraded or not
  std::int64_t rooms = 0;
  std::int64_t hostsOpen = 0;
  std::int64_t phonesOpen = 0;
  std::int64_t phonesJoined = 0;
  std::int64_t phoneJoins = 0;
  std::int64_t forwardedMessages = 0;
  std::int64_t forwardedBytes = 0;
  std::int64_t tlsHandshakeFailures = 0;
  std::int64_t acceptedConnections = 0;
  /// When the served certificate expires, seconds since the epoch; 0 without TLS (no sample).
  std::int64_t tlsCertificateExpiry = 0;
  std::array<std::int64_t, kDropReasonCount> dropped{};
  std::array<std::int64_t, kRefusalReasons> refusals{};  ///< by RefusalReason (refusals.h)
  ProcessFacts process;
};

/// Reads every counter of m into a snapshot; the caller adds rooms, connections, refusals and
/// process facts.
MetricsSnapshot snapshotOf(const RelayMetrics& m);

/// The Prometheus text exposition (format 0.0.4) of a snapshot: HELP and TYPE for each family.
std::string formatMetrics(const MetricsSnapshot& s);

/// Content-Type of formatMetrics' output.
inline constexpr std::string_view kMetricsContentType = "text/plain; version=0.0.4; charset=utf-8";

}  // namespace verdalo::relay_service
