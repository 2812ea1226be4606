// Every refusal of the relay goes through one place: the refusal table (status, text,
// Retry-After and the one name of each reason), the count by reason, and one key=value line,
// at most a few lines per reason and interval, so a flood of refusals cannot flood the log.
// No Beast, no sockets.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/http_types.h"
#include "relay_service/rules/line_limit.h"

namespace verdalo::relay_service {

/// Why the relay refused a connection or a request, or closed a connection. The order is the
/// order of the metric's samples.
enum class RefusalReason {
  Takeover,     ///< a second host for a room whose host is alive
  GuessBudget,  ///< an address that asked for too many unknown room codes (cooling)
  AddressCap,   ///< an address holding too many connections
  FullNode,     ///< the node holds -max-conns connections
  Flood,        ///< a phone sending faster than its host reads, or than the message rate
  BadRequest,   ///< a malformed room request or handshake
  Rate,         ///< too many new connections a second from one address
  RoomFull,     ///< a room holding -max-phones phones
  NoHost,       ///< a phone for a room with no host
  Origin,       ///< a WebSocket request from a page of another origin, or a host's from any page
  Unfinished,   ///< a message unfinished past its deadline or past the node's unfinished bytes
};

/// How many reasons there are (for tables indexed by reason).
inline constexpr std::size_t kRefusalReasons = 11;

/// Where the Retry-After of a refusal's answer comes from.
enum class RetryAfter {
  None,   ///< no Retry-After
  Fixed,  ///< RefusalRow::retry
  Rule,   ///< the time the rule that refused gives (the address's rate, cap or cooling)
};

/// One row of the refusal table: everything about a reason, in one place.
struct RefusalRow {
  RefusalReason reason;
  unsigned status;         ///< the HTTP answer; 0: closed instead (a WebSocket close, 1008)
  std::string_view text;   ///< the answer's body line; empty: the failed check's own answer
  RetryAfter retryAfter;
  std::chrono::seconds retry;  ///< with RetryAfter::Fixed: the wait told
  /// The one spelling of the reason: "reason=<name>" in log lines and the reason label of
  /// verdalo_relay_refusals_total.
  std::string_view name;
};

/// The row of reason.
const RefusalRow& refusalRow(RefusalReason reason);

/// The reason's name in log lines and metrics, e.g. "guess_budget".
std::string_view refusalName(RefusalReason reason);

/// The HTTP answer of a refusal with a status: the row's status and text, and Retry-After
/// (rounded up to whole seconds, at least 1) from the row or, for RetryAfter::Rule, ruleRetry.
protocol::HttpResponse refusalAnswer(RefusalReason reason,
                                     std::chrono::steady_clock::duration ruleRetry = {});

/// The refusal line: "event=refused reason=<name> peer=<address>" plus " room=<label>" and
/// " detail=<text>" when given and " suppressed=<n>" when lines were left out.
std::string refusalLine(RefusalReason reason, std::string_view peer, std::string_view roomLabel,
                        std::string_view detail, std::uint64_t suppressed);

/// Refusals counted by reason and logged within the limit. Thread-safe.
class Refusals {
 public:
  using Log = std::function<void(std::string_view line)>;
  /// Lines of one reason written per interval at most.
  static constexpr std::size_t kLinesPerInterval = 5;
  /// The interval of that limit.
  static constexpr std::chrono::seconds kLogInterval{10};

  explicit Refusals(Log log) : log_(std::move(log)), limit_(kRefusalReasons, kLinesPerInterval, kLogInterval) {}

  /// Counts one refusal and logs it if the limit allows. peer is the address the refusal is
  /// counted against; room, when given, is a room code of which only a short label is logged.
  /// log false counts without a line (for refusals whose line was written when they began).
  void refuse(RefusalReason reason, std::string_view peer, std::string_view room = {},
              std::string_view detail = {}, bool log = true);

  /// Refusals of reason so far.
  std::uint64_t count(RefusalReason reason) const {
    return counts_[static_cast<std::size_t>(reason)].load(std::memory_order_relaxed);
  }

 private:
  Log log_;
  std::mutex mu_;
  LineLimit limit_;
  std::array<std::atomic<std::uint64_t>, kRefusalReasons> counts_{};
};

}  // namespace verdalo::relay_service
