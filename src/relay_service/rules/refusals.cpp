// Refusals counted by reason, logged within a per-reason limit.
#include "relay_service/rules/refusals.h"

#include "relay_service/rooms/room_registry.h"

namespace verdalo::relay_service {

namespace {

using namespace std::chrono_literals;

/// How long a client refused because the node or a room is full is told to wait.
constexpr std::chrono::seconds kFullRetry = 10s;

/// Every refusal, indexed by reason.
constexpr RefusalRow kRefusals[kRefusalReasons] = {
    {RefusalReason::Takeover, 409, "room has a live host", RetryAfter::None, {}, "takeover"},
    {RefusalReason::GuessBudget, 429, "too many unknown room codes from this address", RetryAfter::Rule, {},
     "guess_budget"},
    {RefusalReason::AddressCap, 429, "too many connections from this address", RetryAfter::Rule, {},
     "address_cap"},
    {RefusalReason::FullNode, 503, "server full", RetryAfter::Fixed, kFullRetry, "full_node"},
    {RefusalReason::Flood, 0, "", RetryAfter::None, {}, "flood"},
    {RefusalReason::BadRequest, 400, "", RetryAfter::None, {}, "bad_request"},
    {RefusalReason::Rate, 429, "too many new connections from this address", RetryAfter::Rule, {}, "rate"},
    {RefusalReason::RoomFull, 503, "room full", RetryAfter::Fixed, kFullRetry, "room_full"},
    {RefusalReason::NoHost, 404, "no host in this room", RetryAfter::None, {}, "no_host"},
    {RefusalReason::Origin, 403, "cross-origin request refused", RetryAfter::None, {}, "origin"},
    {RefusalReason::Unfinished, 0, "", RetryAfter::None, {}, "unfinished"},
};

// Checked at compile time. A row left out at the end would be zero-filled, read as Takeover and
// fail at its index. A new reason needs kRefusalReasons raised as well, since the loop stops
// there.
constexpr bool rowsInOrder() {
  for (std::size_t i = 0; i < kRefusalReasons; ++i) {
    if (static_cast<std::size_t>(kRefusals[i].reason) != i) return false;
  }
  return true;
}
static_assert(rowsInOrder(), "the refusal table holds one row per reason, in the enum's order");

}  // namespace

// The plain index is right only because the rows are in enum order. The table is static, so the
// reference and the views in the row stay valid.
const RefusalRow& refusalRow(RefusalReason reason) { return kRefusals[static_cast<std::size_t>(reason)]; }

std::string_view refusalName(RefusalReason reason) { return refusalRow(reason).name; }

protocol::HttpResponse refusalAnswer(RefusalReason reason, std::chrono::steady_clock::duration ruleRetry) {
  const RefusalRow& row = refusalRow(reason);
  protocol::HttpResponse r = protocol::textError(row.status, std::string(row.text));
  if (row.retryAfter == RetryAfter::None) return r;
  const auto after = row.retryAfter == RetryAfter::Fixed ? row.retry : ruleRetry;
  // Rounding up keeps a client from being told to return too early: 1.2 s left becomes 2. A zero
  // wait, such as the default ruleRetry, becomes 1.
  auto seconds = std::chrono::ceil<std::chrono::seconds>(after).count();
  if (seconds < 1) seconds = 1;
  r.headers.emplace_back("Retry-After", std::to_string(seconds));
  return r;
}

std::string refusalLine(RefusalReason reason, std::string_view peer, std::string_view room,
                        std::string_view detail, std::uint64_t suppressed) {
  std::string line = "event=refused reason=" + std::string(refusalName(reason)) + " peer=" +
                     std::string(peer.empty() ? "unknown" : peer);
  if (!room.empty()) line += " room=" + roomLabel(room);
  if (!detail.empty()) line += " detail=" + std::string(detail);
  if (suppressed > 0) line += " suppressed=" + std::to_string(suppressed);
  return line;
}

void Refusals::refuse(RefusalReason reason, std::string_view peer, std::string_view room,
                      std::string_view detail, bool log) {
  // Counting comes before both early returns, so the totals include refusals that get no line.
  // With log false the limiter is not touched: no allowance is used and nothing is added to
  // suppressed.
  counts_[static_cast<std::size_t>(reason)].fetch_add(1, std::memory_order_relaxed);
  if (!log) return;
  std::uint64_t suppressed = 0;
  {
    // LineLimit has no lock of its own. The clock is read under this one, so the limiter sees
    // times in order. Of 12 refusals for one reason within an interval 5 are written, and the next
    // line admitted reports suppressed=7.
    std::lock_guard lock(mu_);
    if (!limit_.admit(static_cast<std::size_t>(reason), LineLimit::Clock::now(), suppressed)) return;
  }
  // The line is built and written after the lock is released, so a slow log does not hold up other
  // refusals. log_ may therefore be called from several threads at once.
  if (log_) log_(refusalLine(reason, peer, room, detail, suppressed));
}

}  // namespace verdalo::relay_service
