// The relay's open sessions, for a stop.
#include "relay_service/rooms/live_sessions.h"

#include <vector>

namespace verdalo::relay_service {

void LiveSessions::add(const std::shared_ptr<GoingAwayPeer>& peer) {
  bool draining = false;
  {
    std::lock_guard lock(mu_);
    open_.emplace(peer.get(), peer);
    draining = draining_;
  }
  // Called after the lock is released, so a goAway that leads to remove can take the mutex again.
  if (draining) peer->goAway();
}

void LiveSessions::remove(const GoingAwayPeer* peer) {
  std::function<void()> done;
  {
    std::lock_guard lock(mu_);
    // Removing a peer twice, or one never added, has no effect and cannot trigger the callback.
    if (open_.erase(peer) == 0) return;
    if (draining_ && open_.empty()) done = std::move(allGone_);
  }
  if (done) done();
}

void LiveSessions::drain(std::function<void()> allGone) {
  std::vector<std::shared_ptr<GoingAwayPeer>> peers;
  bool noneOpen = false;
  {
    std::lock_guard lock(mu_);
    if (draining_) return;
    draining_ = true;
    noneOpen = open_.empty();
    // Stored only when sessions are open; otherwise it runs below, and a later session's end finds
    // no callback.
    if (!noneOpen) allGone_ = std::move(allGone);
    for (auto& [key, weak] : open_) {
      // The shared pointers keep the peers alive for the calls made after unlocking.
      if (auto p = weak.lock()) peers.push_back(std::move(p));
    }
  }
  if (noneOpen) return allGone();
  for (auto& p : peers) p->goAway();
}

std::size_t LiveSessions::size() const {
  std::lock_guard lock(mu_);
  return open_.size();
}

}  // namespace verdalo::relay_service
