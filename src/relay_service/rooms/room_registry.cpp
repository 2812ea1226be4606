// The rooms of the relay.
#include "relay_service/rooms/room_registry.h"

#include <openssl/crypto.h>

namespace verdalo::relay_service {

namespace {

// Keeps a table from room code to shared Room and settles who hosts each room and which phones
// hold a place in it. A phone reserves a place, then joins, and gives the place back on leaving; a
// host claims a room and later leaves it, and whoever goes last erases the entry. State changes
// and log texts are made under one mutex. Writing the log and delivering, probing or replacing
// come after it is released, on shared pointers copied while it was held.
std::string plural(std::size_t n, const char* word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

std::shared_ptr<const RelayMessage> notice(std::string_view event, std::size_t phones) {
  return std::make_shared<const RelayMessage>(RelayMessage{phoneCountNotice(event, phones), false, {}});
}

/// Whether a newcomer's secret hash is the room's; a room or newcomer without one never matches.
bool sameSecret(const Room& room, std::string_view secretHash) {
  const std::size_t n = secretHash.size();
  // Lengths must agree first, because CRYPTO_memcmp reads n bytes from both sides.
  if (n == 0 || room.secretHash.size() != n) return false;
  // In constant time: how long a comparison takes must not tell how much of a hash matched.
  return CRYPTO_memcmp(room.secretHash.data(), secretHash.data(), n) == 0;
}

}  // namespace

bool hostAlive(LivenessClock::time_point lastHeard, LivenessClock::time_point now,
               LivenessClock::duration window) {
  // The bound is strict: with a window of 30 s, a host last heard at 100 s is alive at 129 s and
  // not at 130 s.
  return now - lastHeard < window;
}

HostClaim decideHostClaim(bool hasHost, LivenessClock::time_point lastHeard,
                          LivenessClock::time_point now, LivenessClock::duration window,
                          bool sameSecret) {
  if (hasHost && !sameSecret && hostAlive(lastHeard, now, window)) return HostClaim::Refuse;
  return HostClaim::Take;
}

bool probeFailed(LivenessClock::time_point lastHeard, LivenessClock::time_point probeSent) {
  return lastHeard < probeSent;
}

std::string phoneCountNotice(std::string_view event, std::size_t phones) {
  // The event goes in unescaped, so it must hold no quotes or backslashes.
  return R"({"t":")" + std::string(event) + R"(","phones":)" + std::to_string(phones) + "}";
}

std::string roomLabel(std::string_view code) {
  return std::string(code.substr(0, 3)) + "\u2026";
}

void RoomRegistry::emit(const std::string& line, const std::string& more) {
  if (line.empty() && more.empty()) return;
  if (log_ && !line.empty()) log_(line);
  if (log_ && !more.empty()) log_(more);
}

std::string RoomRegistry::roomLine(RoomLine kind, const Room& room, std::string_view event) {
  std::uint64_t suppressed = 0;
  // The kind is an index into the limiter's windows, so a new RoomLine value needs kRoomLineKinds
  // raised too, or the lookup throws. A refused line comes back empty, which emit skips.
  if (!lineLimit_.admit(static_cast<std::size_t>(kind), LineLimit::Clock::now(), suppressed)) return {};
  std::string line = "room " + roomLabel(room.code) + " " + std::string(event);
  if (suppressed > 0) line += " (" + std::to_string(suppressed) + " such lines left out)";
  return line;
}

std::string RoomRegistry::closeIfEmpty(const std::shared_ptr<Room>& room) {
  if (room->host || room->places > 0) return {};
  auto it = rooms_.find(room->code);
  // The pointer is compared as well as the code: a newer room may have the same code, and a late
  // leave from the old one must not erase it.
  if (it == rooms_.end() || it->second != room) return {};  // closed already
  rooms_.erase(it);
  return room->announced ? roomLine(RoomLine::Closed, *room, "closed") : std::string();
}

PhonePlace RoomRegistry::reservePhone(const std::string& code) {
  std::lock_guard lock(mu_);
  auto it = rooms_.find(code);
  // A room is known only while it has a host: a phone cannot open one, so a guess is answered
  // before the upgrade instead of holding a connection for a room that may never exist.
  if (it == rooms_.end() || !it->second->host) return {PhonePlace::Outcome::NoHost, nullptr};
  // Places include phones still on their way in: with a maximum of 2, one joined and one upgrading
  // already make a third Full.
  if (it->second->places >= maxPhones_) return {PhonePlace::Outcome::Full, nullptr};
  ++it->second->places;
  // The place stays taken until phoneLeft gives it back, with joined false if the phone never got
  // as far as phoneJoined.
  return {PhonePlace::Outcome::Reserved, it->second};
}

void RoomRegistry::phoneJoined(const std::shared_ptr<Room>& room, const std::shared_ptr<RoomPhone>& phone) {
  std::shared_ptr<RoomPeer> host;
  std::string line;
  std::size_t phones = 0;
  std::vector<std::shared_ptr<RoomPhone>> older;
  {
    std::lock_guard lock(mu_);
    // Only phones grows here, since reservePhone has already counted the place.
    phones = ++room->phones;
    room->announced = true;
    host = room->host;
    line = roomLine(RoomLine::PhoneJoined, *room, "phone joined (" + plural(room->phones, "phone") + ")");
    // Replaced phones stay counted until their own phoneLeft: when a second phone joins, the host
    // is told 2, and hears 1 once the older one has gone.
    if (room->onePhone) {
      for (const auto& w : room->joined) {
        if (auto p = w.lock()) older.push_back(std::move(p));
      }
      room->joined.clear();
    }
    if (phone) room->joined.push_back(phone);
  }
  emit(line);
  if (host) host->deliver(notice("phone_joined", phones));
  for (const auto& p : older) p->replacedByNewer();  // outside the lock: each posts to its strand
}

void RoomRegistry::phoneLeft(const std::shared_ptr<Room>& room, bool joined, const RoomPhone* phone) {
  std::string line, closed;
  std::shared_ptr<RoomPeer> host;
  std::size_t phones = 0;
  {
    std::lock_guard lock(mu_);
    // Expired entries go along with the leaving phone; a null phone removes only the expired ones.
    std::erase_if(room->joined, [phone](const std::weak_ptr<RoomPhone>& w) {
      const auto p = w.lock();
      return !p || p.get() == phone;
    });
    if (room->places > 0) --room->places;
    if (joined && room->phones > 0) {
      phones = --room->phones;
      host = room->host;
      line = roomLine(RoomLine::PhoneLeft, *room, "phone left (" + plural(room->phones, "phone") + ")");
    }
    // Checked after the place is given back, so the last phone out of a room without a host closes
    // it.
    closed = closeIfEmpty(room);
  }
  emit(line, closed);
  if (host) host->deliver(notice("phone_left", phones));
}

bool RoomRegistry::liveHost(const std::string& code, RoomPeer::Clock::time_point now,
                            std::string_view secretHash) {
  std::shared_ptr<RoomPeer> current;
  bool same = false;
  {
    std::lock_guard lock(mu_);
    auto it = rooms_.find(code);
    if (it == rooms_.end() || !it->second->host) return false;
    current = it->second->host;
    same = sameSecret(*it->second, secretHash);
  }
  // The answer may be out of date by the time the caller acts on it; claimHost applies the same
  // rule again under the lock.
  if (decideHostClaim(true, current->lastHeard(), now, liveness_, same) == HostClaim::Take) return false;
  current->probe();
  return true;
}

std::shared_ptr<Room> RoomRegistry::claimHost(const std::string& code,
                                              std::shared_ptr<RoomPeer> host,
                                              RoomPeer::Clock::time_point now,
                                              std::string_view secretHash, bool onePhone) {
  std::shared_ptr<RoomPeer> old;
  std::shared_ptr<Room> room;
  std::string line;
  {
    std::lock_guard lock(mu_);
    // A slot made here has no host, so the claim on it succeeds and a refusal never leaves an
    // empty room behind.
    auto& slot = rooms_[code];
    if (!slot) slot = std::make_shared<Room>(code);
    room = slot;
    const bool hasHost = room->host != nullptr;
    const bool same = sameSecret(*room, secretHash);
    if (decideHostClaim(hasHost, hasHost ? room->host->lastHeard() : now, now, liveness_, same) ==
        HostClaim::Refuse) {
      // On refusal old carries the live host out of the lock to be probed, and the null room marks
      // the refusal.
      old = room->host;
      room.reset();
    } else {
      // Only the host and its settings change hands; the phones and their places stay with the
      // room.
      old = std::move(room->host);
      room->host = std::move(host);
      room->secretHash = std::string(secretHash);
      room->onePhone = onePhone;
      room->announced = true;
      line = old ? roomLine(RoomLine::HostReplaced, *room, "host replaced")
                 : roomLine(RoomLine::HostJoined, *room, "host joined");
    }
  }
  if (!room) {
    old->probe();  // outside the lock: the probe posts to the host's strand
    return nullptr;
  }
  emit(line);
  if (old) old->replaced();
  return room;
}

void RoomRegistry::hostLeft(const std::shared_ptr<Room>& room, const RoomPeer* host,
                            std::string_view how) {
  std::string line, closed;
  {
    std::lock_guard lock(mu_);
    // A replaced host also leaves in the end, and must not remove its successor.
    if (room->host.get() == host) {
      room->host.reset();
      line = roomLine(RoomLine::HostLeft, *room, "host " + std::string(how));
    }
    closed = closeIfEmpty(room);
  }
  emit(line, closed);
}

bool RoomRegistry::forward(const std::shared_ptr<Room>& room,
                           std::shared_ptr<const RelayMessage> message) {
  std::shared_ptr<RoomPeer> host;
  {
    std::lock_guard lock(mu_);
    // The copy keeps the host alive through deliver even if it leaves the room meanwhile.
    host = room->host;
  }
  if (!host) return false;
  host->deliver(std::move(message));
  return true;
}

std::size_t RoomRegistry::rooms() const {
  std::lock_guard lock(mu_);
  return rooms_.size();
}

}  // namespace verdalo::relay_service
