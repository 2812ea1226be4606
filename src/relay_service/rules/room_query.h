// Which room and which side a relay WebSocket request asks for, read from its query string.
#pragma once

#include <string>
#include <string_view>

namespace verdalo::relay_service {

/// The side of a room a connection takes.
enum class Role { Host, Phone };

/// The outcome of reading a query: status 0 with room and role, or the HTTP status and reason.
struct RoomQuery {
  unsigned status = 0;  ///< 0 when acceptable, else the status to answer (400)
  std::string reason;   ///< why it was refused, for the plain-text answer
  std::string room;     ///< the room code `k`
  Role role = Role::Phone;
};

/// Longest room code accepted, in characters.
constexpr std::size_t kMaxRoomCodeLength = 64;

/// True when code is 1 to 64 characters of A-Z, a-z, 0-9, '_' and '-'.
bool isValidRoomCode(std::string_view code);

/// Reads `k` and `role` (first value of each, percent-decoded) from a raw query string.
/// `k` is checked first: missing or empty, then malformed; then `role`: missing, then not
/// "host" or "phone".
RoomQuery parseRoomQuery(std::string_view query);

}  // namespace verdalo::relay_service
