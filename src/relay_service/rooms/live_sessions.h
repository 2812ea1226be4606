// The WebSocket sessions the relay has open, so that a stop can tell each one to go away and
// learn when the last has gone. No Beast.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace verdalo::relay_service {

/// A session as a stop sees it; goAway may come from any thread.
class GoingAwayPeer {
 public:
  virtual ~GoingAwayPeer() = default;
  /// The relay is stopping: close with 1001 going away (at once, or once upgraded).
  virtual void goAway() = 0;
};

/// Every open session, by its address; after drain starts, new ones are told to go away at once.
class LiveSessions {
 public:
  /// A session has started.
  void add(const std::shared_ptr<GoingAwayPeer>& peer);
  /// A session has ended; the last one to end after a drain began calls its callback.
  void remove(const GoingAwayPeer* peer);
  /// Tells every open session to go away; allGone runs once none is left (at once when none is).
  void drain(std::function<void()> allGone);
  /// Sessions open now.
  std::size_t size() const;

 private:
  mutable std::mutex mu_;
  std::unordered_map<const GoingAwayPeer*, std::weak_ptr<GoingAwayPeer>> open_;
  bool draining_ = false;
  std::function<void()> allGone_;
};

}  // namespace verdalo::relay_service
