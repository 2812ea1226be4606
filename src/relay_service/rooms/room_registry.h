// The rooms of the relay: who is the host of each room code, how many phones it has, and where a
// phone's message goes, and when a host counts as alive (pure rules). One mutex, held only for
// short steps; nothing is written to a socket here.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "relay_service/rules/line_limit.h"

namespace verdalo::relay_service {

/// Clock of liveness decisions.
using LivenessClock = std::chrono::steady_clock;

/// What a second host for a room gets.
enum class HostClaim {
  Take,    ///< no host, one silent past the window, or the newcomer has the room's host secret
  Refuse,  ///< the host is alive: the newcomer is refused and the host is probed
};

/// A host is alive when it was heard from (any frame, a pong included) within window of now.
bool hostAlive(LivenessClock::time_point lastHeard, LivenessClock::time_point now,
               LivenessClock::duration window);

/// The decision for a host asking for a room whose current host (if hasHost) was last heard at
/// lastHeard; sameSecret: the newcomer presented the room's host secret (the same PC).
HostClaim decideHostClaim(bool hasHost, LivenessClock::time_point lastHeard,
                          LivenessClock::time_point now, LivenessClock::duration window,
                          bool sameSecret = false);

/// A probe sent at probeSent fails when nothing was heard since, once its timeout has passed.
bool probeFailed(LivenessClock::time_point lastHeard, LivenessClock::time_point probeSent);

struct Room;

/// A phone as its messages see it: told when one of them overflowed its host's queue.
class MessageSender {
 public:
  virtual ~MessageSender() = default;
  /// The phone sends faster than its host reads: it is to be closed, the host stays.
  virtual void flooded() = 0;
};

/// One message on its way from a phone to a host, shared, never changed after it is made.
struct RelayMessage {
  std::string payload;
  bool binary = false;
  std::weak_ptr<MessageSender> sender;  ///< the phone that sent it; none for the join notice
};

/// A host connection as the rooms see it; every call may come from any thread.
class RoomPeer {
 public:
  using Clock = std::chrono::steady_clock;
  virtual ~RoomPeer() = default;
  /// Queues one message toward the host.
  virtual void deliver(std::shared_ptr<const RelayMessage> message) = 0;
  /// The room went to a newer host (this one was silent past the window): it is to be closed.
  virtual void replaced() = 0;
  /// When any frame last came from the host (its creation counts as heard).
  virtual Clock::time_point lastHeard() const = 0;
  /// A second host asked for the room: ping now, and give the room up if no answer comes soon.
  virtual void probe() = 0;
};

/// A joined phone as the rooms see it; called from any thread.
class RoomPhone {
 public:
  virtual ~RoomPhone() = default;
  /// A newer phone joined a room whose host takes one phone at a time: this one is to be
  /// closed (4001 "replaced"), and its page waits until its user takes control back.
  virtual void replacedByNewer() = 0;
};

/// What a phone asking for a room gets.
struct PhonePlace {
  enum class Outcome { Reserved, NoHost, Full };
  Outcome outcome = Outcome::NoHost;
  std::shared_ptr<Room> room;  ///< the room whose place is reserved, for Reserved
};

/// One room. Its fields are guarded by the registry's mutex.
struct Room {
  explicit Room(std::string c) : code(std::move(c)) {}
  const std::string code;
  std::shared_ptr<RoomPeer> host;  ///< the current host, or none
  std::size_t places = 0;          ///< phones joined or on their way in (reserved before upgrade)
  std::size_t phones = 0;          ///< phones joined
  bool announced = false;          ///< a line about this room has been logged
  /// Hash of the current host's secret; empty when it presented none.
  std::string secretHash;
  /// The current host takes one phone at a time: a newer phone replaces the older ones.
  bool onePhone = false;
  /// The phones joined, oldest first (those that said who they are).
  std::vector<std::weak_ptr<RoomPhone>> joined;
};

/// The text that tells a host a phone has joined ("phone_joined") or left ("phone_left") and
/// how many phones the room has now: {"t":"phone_joined","phones":2}.
std::string phoneCountNotice(std::string_view event, std::size_t phones);

/// The shortened room code that log lines show: its first three characters and "…".
std::string roomLabel(std::string_view code);

/// The kinds of room lines, each with its own log allowance.
enum class RoomLine { HostJoined, HostReplaced, HostLeft, PhoneJoined, PhoneLeft, Closed };
/// How many kinds of room lines there are.
inline constexpr std::size_t kRoomLineKinds = 6;

/// All open rooms by room code. A room exists while it has a host or a phone place.
class RoomRegistry {
 public:
  using Log = std::function<void(std::string_view line)>;
  /// Room lines of one kind written per interval at most; the rest are counted, and the next
  /// line of that kind written tells how many were left out.
  static constexpr std::size_t kLinesPerInterval = 30;
  /// The interval of that limit.
  static constexpr std::chrono::seconds kLogInterval{10};

  /// maxPhones places per room; a host heard from within liveness keeps its room; log gets one
  /// line per room event.
  RoomRegistry(std::size_t maxPhones, RoomPeer::Clock::duration liveness, Log log)
      : maxPhones_(maxPhones), liveness_(liveness), log_(std::move(log)) {}

  /// Takes a phone place in a room that has a host; a room without one is not made.
  PhonePlace reservePhone(const std::string& code);
  /// The phone holding a place is now connected: counts it and tells the host how many it has;
  /// when the host takes one phone at a time, the phones joined before it are replaced.
  void phoneJoined(const std::shared_ptr<Room>& room, const std::shared_ptr<RoomPhone>& phone = nullptr);
  /// Gives a place back; joined tells whether phoneJoined ran for it (then the host hears how
  /// many phones are left).
  void phoneLeft(const std::shared_ptr<Room>& room, bool joined, const RoomPhone* phone = nullptr);

  /// True when the room's host is alive at now and secretHash (of a newcomer) is not the
  /// room's; that host is then probed, so that one whose link died unnoticed gives the room up
  /// within the probe's timeout.
  bool liveHost(const std::string& code, RoomPeer::Clock::time_point now, std::string_view secretHash = {});
  /// Makes host the room's host (making the room), with secretHash as the room's, unless a
  /// live host holds it and secretHash is not the room's (then none, and that host is probed);
  /// an older host is told it was replaced. onePhone: the host takes one phone at a time.
  std::shared_ptr<Room> claimHost(const std::string& code, std::shared_ptr<RoomPeer> host,
                                  RoomPeer::Clock::time_point now, std::string_view secretHash = {},
                                  bool onePhone = false);
  /// The host leaves, if it is still the room's host; how ("left", "dropped: ...") is logged.
  void hostLeft(const std::shared_ptr<Room>& room, const RoomPeer* host, std::string_view how);

  /// Hands a phone's message to the room's host; false (dropped) when there is none.
  bool forward(const std::shared_ptr<Room>& room, std::shared_ptr<const RelayMessage> message);

  /// Open rooms.
  std::size_t rooms() const;

 private:
  /// Removes the room when it is empty; returns the line to log, if any. Caller holds mu_.
  std::string closeIfEmpty(const std::shared_ptr<Room>& room);
  /// The line to write for an event of kind about room, or none when the kind's allowance is
  /// spent. Caller holds mu_.
  std::string roomLine(RoomLine kind, const Room& room, std::string_view event);
  void emit(const std::string& line, const std::string& more = {});

  const std::size_t maxPhones_;
  const RoomPeer::Clock::duration liveness_;
  Log log_;
  mutable std::mutex mu_;
  std::unordered_map<std::string, std::shared_ptr<Room>> rooms_;
  LineLimit lineLimit_{kRoomLineKinds, kLinesPerInterval, kLogInterval};
};

}  // namespace verdalo::relay_service
