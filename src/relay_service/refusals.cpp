// Refusals counted by reason, logged within a per-reason limit.
#include "relay_service/refusals.h"

#include "relay_service/room_registry.h"

namespace verdalo::relay_service {

// Counts refusals by reason and decides which of them reach the log. Refusals::refuse raises the
// counter, asks RefusalLogLimit under the mutex, then builds the line with refusalLine and passes
// it to the callback. RefusalReason values index both the counters and the windows, so
// kRefusalReasons must cover them all.
std::string_view refusalName(RefusalReason reason) {
  switch (reason) {
    case RefusalReason::Takeover: return "takeover";
    case RefusalReason::GuessBudget: return "guess-budget";
    case RefusalReason::AddressCap: return "address-cap";
    case RefusalReason::FullNode: return "full-node";
    case RefusalReason::Flood: return "flood";
    case RefusalReason::BadRequest: return "bad-request";
    case RefusalReason::Rate: return "rate";
    case RefusalReason::RoomFull: return "room-full";
    case RefusalReason::NoHost: return "no-host";
  }
  return "unknown";
}

bool RefusalLogLimit::admit(RefusalReason reason, Clock::time_point now, std::uint64_t& suppressed) {
  Window& w = windows_[static_cast<std::size_t>(reason)];
  // A window starts at the first call after the previous one expires; suppressed is left alone so
  // the next admitted line can report it. With 5 lines per 10 s, 12 calls in one window write 5,
  // and the next window's first line reports 7.
  if (!w.started || now - w.start >= interval_) {
    w.started = true;
    w.start = now;
    w.written = 0;
  }
  if (w.written >= perInterval_) {
    ++w.suppressed;
    return false;
  }
  ++w.written;
  suppressed = w.suppressed;
  w.suppressed = 0;
  return true;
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
  counts_[static_cast<std::size_t>(reason)].fetch_add(1, std::memory_order_relaxed);
  if (!log) return;
  std::uint64_t suppressed = 0;
  {
    // The lock covers only the limit; the callback runs outside it, so slow logging does not hold
    // up other threads here.
    std::lock_guard lock(mu_);
    if (!limit_.admit(reason, RefusalLogLimit::Clock::now(), suppressed)) return;
  }
  if (log_) log_(refusalLine(reason, peer, room, detail, suppressed));
}

}  // namespace verdalo::relay_service
