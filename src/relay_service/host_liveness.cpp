// Liveness rules of a room's host.
#include "relay_service/host_liveness.h"

namespace verdalo::relay_service {

bool hostAlive(LivenessClock::time_point lastHeard, LivenessClock::time_point now,
               LivenessClock::duration window) {
  // With a 30 s window, a host last heard exactly 30 s ago no longer counts as alive.
  return now - lastHeard < window;
}

HostClaim decideHostClaim(bool hasHost, LivenessClock::time_point lastHeard,
                          LivenessClock::time_point now, LivenessClock::duration window) {
  // Without a host lastHeard is not looked at.
  if (hasHost && hostAlive(lastHeard, now, window)) return HostClaim::Refuse;
  return HostClaim::Take;
}

bool probeFailed(LivenessClock::time_point lastHeard, LivenessClock::time_point probeSent) {
  // Equal times pass: a frame heard at the tick of the probe counts as an answer.
  return lastHeard < probeSent;
}

}  // namespace verdalo::relay_service
