// Every refusal of the relay goes through one place: it is counted by reason and logged as one
// key=value line, at most a few lines per reason and interval, so a flood of refusals cannot
// flood the log. No Beast, no sockets.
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

namespace verdalo::relay_service {

/// Why the relay refused a request or closed a connection.
enum class RefusalReason {
  Takeover,     ///< a second host for a room whose host is alive (409)
  GuessBudget,  ///< an address that asked for too many unknown room codes (429 while cooling)
  AddressCap,   ///< an address holding too many connections (429)
  FullNode,     ///< the node holds -max-conns connections (503)
  Flood,        ///< a phone sending faster than its host reads, or than the message rate (closed)
  BadRequest,   ///< a malformed room request (400)
  Rate,         ///< too many new connections a second from one address (429)
  RoomFull,     ///< a room holding -max-phones phones (503)
  NoHost,       ///< a phone for a room with no host (404)
};

/// How many reasons there are (for tables indexed by reason).
inline constexpr std::size_t kRefusalReasons = 9;

/// The reason's name in log lines and counters, e.g. "guess-budget".
std::string_view refusalName(RefusalReason reason);

/// Decides which refusal lines are written: at most `perInterval` lines of one reason in each
/// interval; the first line after a suppressed stretch tells how many were left out. Pure: the
/// caller gives the time.
class RefusalLogLimit {
 public:
  using Clock = std::chrono::steady_clock;
  RefusalLogLimit(std::size_t perInterval, Clock::duration interval)
      : perInterval_(perInterval), interval_(interval) {}

  /// Whether a line of reason may be written at now; when it may, suppressed is set to the
  /// count of lines of that reason left out since the last one written.
  bool admit(RefusalReason reason, Clock::time_point now, std::uint64_t& suppressed);

 private:
  struct Window {
    Clock::time_point start{};
    std::size_t written = 0;
    std::uint64_t suppressed = 0;
    bool started = false;
  };
  std::size_t perInterval_;
  Clock::duration interval_;
  std::array<Window, kRefusalReasons> windows_{};
};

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

  explicit Refusals(Log log) : log_(std::move(log)), limit_(kLinesPerInterval, kLogInterval) {}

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
  RefusalLogLimit limit_;
  std::array<std::atomic<std::uint64_t>, kRefusalReasons> counts_{};
};

}  // namespace verdalo::relay_service
