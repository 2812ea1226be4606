// The relay's metrics in the Prometheus text format.
#include "relay_service/ops/metrics.h"

#include <algorithm>
#include <charconv>

namespace verdalo::relay_service {

namespace {

// Turns the relay's live counters into the text a scrape returns. snapshotOf copies the atomics
// into a plain struct, its caller fills in the remaining gauges, and formatMetrics renders that
// struct without reading the atomics again. Each metric passes through a Family, which appends to
// one shared string, so the order of statements is the order of the output. The labels here are
// indexed by DropReason and must keep the enum's order; a reason added without one still compiles
// but gets an empty label.
constexpr std::array<std::string_view, kDropReasonCount> kDropLabels{"no_host", "host_gone"};

/// Writes one metric family: its HELP and TYPE lines, then its samples.
class Family {
 public:
  // Writes the header at once, so constructing a Family has an effect even if no sample follows.
  // It keeps a reference to out and a view of name, and both must outlive it.
  Family(std::string& out, std::string_view name, std::string_view type, std::string_view help)
      : out_(out), name_(name) {
    out_.append("# HELP ").append(name).append(" ").append(help).append("\n");
    out_.append("# TYPE ").append(name).append(" ").append(type).append("\n");
  }
  /// One sample; labels is the text between the braces ("role=\"host\""), empty for none.
  Family& sample(std::int64_t v, std::string_view labels = {}) {
    head(labels);
    out_.append(std::to_string(v)).append("\n");
    return *this;
  }
  // Uses to_chars for the shortest text that reads back as the same double, whatever the locale:
  // 0.25 gives "0.25". 32 bytes hold any double in this form.
  Family& sample(double v, std::string_view labels = {}) {
    head(labels);
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, ec == std::errc() ? end : buf).append("\n");
    return *this;
  }

 private:
  // Writes all that precedes the value: "name " without labels, or "name{role="host"} " with them.
  void head(std::string_view labels) {
    out_.append(name_);
    if (!labels.empty()) out_.append("{").append(labels).append("}");
    out_.append(" ");
  }
  std::string& out_;
  std::string_view name_;
};

// Does no escaping, so value must contain no quote, backslash or newline.
std::string label(std::string_view key, std::string_view value) {
  return std::string(key) + "=\"" + std::string(value) + "\"";
}

}  // namespace

// The index is unchecked: r must be a real reason, not Count_.
std::string_view dropLabel(DropReason r) { return kDropLabels[static_cast<std::size_t>(r)]; }

// Each counter is loaded separately while others may still move, so the values are not from one
// instant. Fields not set here keep their zero defaults.
MetricsSnapshot snapshotOf(const RelayMetrics& m) {
  MetricsSnapshot s;
  s.hostsOpen = m.hostsOpen.value();
  s.phonesOpen = m.phonesOpen.value();
  s.phonesJoined = m.phonesJoined.value();
  s.phoneJoins = m.phoneJoins.value();
  s.forwardedMessages = m.forwardedMessages.value();
  s.forwardedBytes = m.forwardedBytes.value();
  s.tlsHandshakeFailures = m.tlsHandshakeFailures.value();
  s.acceptedConnections = m.acceptedConnections.value();
  for (std::size_t i = 0; i < kDropReasonCount; ++i) s.dropped[i] = m.dropped[i].value();
  return s;
}

std::string formatMetrics(const MetricsSnapshot& s) {
  std::string out;
  out.reserve(4096);
  // Sessions and plain HTTP connections are counted apart, so "other" can never go below zero
  // even when a scrape falls between two of their updates.
  const std::int64_t other = std::max<std::int64_t>(0, s.openConnections - s.hostsOpen - s.phonesOpen);
  // The explicit int64_t is needed: a plain 1 converts equally well to either sample overload and
  // would be ambiguous.
  Family(out, "verdalo_relay_build_info", "gauge", "Always 1; the version label names the running relay.")
      .sample(std::int64_t{1}, label("version", s.version));
  Family(out, "verdalo_relay_open_connections", "gauge",
         "Open connections by role: host and phone WebSocket sessions, other for HTTP connections.")
      .sample(s.hostsOpen, label("role", "host"))
      .sample(s.phonesOpen, label("role", "phone"))
      .sample(other, label("role", "other"));
  Family(out, "verdalo_relay_accepted_connections_total", "counter", "Connections accepted since start.")
      .sample(s.acceptedConnections);
  Family(out, "verdalo_relay_rooms", "gauge", "Rooms open (with a host or a phone).").sample(s.rooms);
  Family(out, "verdalo_relay_phones_joined", "gauge", "Phones joined to a room now.").sample(s.phonesJoined);
  Family(out, "verdalo_relay_phone_joins_total", "counter", "Phones that joined a room since start.")
      .sample(s.phoneJoins);
  Family(out, "verdalo_relay_forwarded_messages_total", "counter", "Phone messages handed to their room's host.")
      .sample(s.forwardedMessages);
  Family(out, "verdalo_relay_forwarded_bytes_total", "counter", "Payload bytes of the forwarded messages.")
      .sample(s.forwardedBytes);
  {
    // A named Family lets the loop add samples under a single header; constructing one per reason
    // would repeat HELP and TYPE.
    Family f(out, "verdalo_relay_dropped_messages_total", "counter", "Phone messages that reached no host, by reason.");
    // Reasons still at zero are written too, so each series exists from the first scrape.
    for (std::size_t i = 0; i < kDropReasonCount; ++i) f.sample(s.dropped[i], label("reason", kDropLabels[i]));
  }
  {
    Family f(out, "verdalo_relay_refusals_total", "counter", "Connections and requests refused, by reason.");
    for (std::size_t i = 0; i < kRefusalReasons; ++i) {
      f.sample(s.refusals[i], label("reason", refusalName(static_cast<RefusalReason>(i))));
    }
  }
  Family(out, "verdalo_relay_tls_handshake_failures_total", "counter", "TLS handshakes that failed or timed out.")
      .sample(s.tlsHandshakeFailures);
  // Without an expiry the whole family is left out, header included, since a 0 would read as a
  // certificate that expired in 1970.
  if (s.tlsCertificateExpiry > 0) {
    Family(out, "verdalo_relay_tls_certificate_expiry_timestamp_seconds", "gauge",
           "When the served TLS certificate expires, in seconds since the epoch.")
        .sample(s.tlsCertificateExpiry);
  }
  Family(out, "process_cpu_seconds_total", "counter", "Total user and system CPU time spent in seconds.")
      .sample(s.process.cpuSeconds);
  Family(out, "process_open_fds", "gauge", "Number of open file descriptors.").sample(s.process.openFds);
  Family(out, "process_max_fds", "gauge", "Maximum number of open file descriptors.").sample(s.process.maxFds);
  Family(out, "process_virtual_memory_bytes", "gauge", "Virtual memory size in bytes.").sample(s.process.virtualBytes);
  Family(out, "process_resident_memory_bytes", "gauge", "Resident memory size in bytes.").sample(s.process.residentBytes);
  Family(out, "process_start_time_seconds", "gauge", "Start time of the process since unix epoch in seconds.")
      .sample(s.process.startTimeSeconds);
  return out;
}

}  // namespace verdalo::relay_service
