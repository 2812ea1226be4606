// Room and role of a relay WebSocket request.
#include "relay_service/rules/room_query.h"

#include "protocol/http_types.h"

namespace verdalo::relay_service {

namespace {

// Turns a query string into a room and role, or into a 400 with a reason. parseRoomQuery returns
// at its first failing check, so the reason names one fault even when both parameters are bad. A
// refused result still carries the default role Phone, so status has to be read before role.
RoomQuery refuse(std::string reason) {
  RoomQuery q;
  q.status = 400;
  q.reason = std::move(reason);
  return q;
}

}  // namespace

bool isValidRoomCode(std::string_view code) {
  if (code.empty() || code.size() > kMaxRoomCodeLength) return false;
  for (char c : code) {
    // Explicit ASCII ranges keep the result independent of the locale; the bytes of a UTF-8 "é"
    // are refused.
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

RoomQuery parseRoomQuery(std::string_view query) {
  const std::string raw(query);
  std::string k = protocol::firstQueryValue(raw, "k");
  if (k.empty()) return refuse("missing room code k");
  if (!isValidRoomCode(k)) {
    return refuse("malformed room code k: want 1-64 characters of A-Z a-z 0-9 _ -");
  }
  const std::string role = protocol::firstQueryValue(raw, "role");
  if (role.empty()) return refuse("missing role: want role=host or role=phone");
  RoomQuery q;
  if (role == "host") {
    q.role = Role::Host;
  } else if (role == "phone") {
    q.role = Role::Phone;
  } else {
    return refuse("bad role: want role=host or role=phone");
  }
  q.room = std::move(k);
  return q;
}

}  // namespace verdalo::relay_service
