// When a room's host counts as alive, and when a second host may take the room. Pure.
#pragma once

#include <chrono>

namespace verdalo::relay_service {

/// Clock of liveness decisions.
using LivenessClock = std::chrono::steady_clock;

/// What a second host for a room gets.
enum class HostClaim {
  Take,    ///< no host, or one silent past the window: the newcomer takes the room
  Refuse,  ///< the host is alive: the newcomer is refused and the host is probed
};

/// A host is alive when it was heard from (any frame, a pong included) within window of now.
bool hostAlive(LivenessClock::time_point lastHeard, LivenessClock::time_point now,
               LivenessClock::duration window);

/// The decision for a host asking for a room whose current host (if hasHost) was last heard at
/// lastHeard.
HostClaim decideHostClaim(bool hasHost, LivenessClock::time_point lastHeard,
                          LivenessClock::time_point now, LivenessClock::duration window);

/// A probe sent at probeSent fails when nothing was heard since, once its timeout has passed.
bool probeFailed(LivenessClock::time_point lastHeard, LivenessClock::time_point probeSent);

}  // namespace verdalo::relay_service
