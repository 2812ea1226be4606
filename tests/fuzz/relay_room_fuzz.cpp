// libFuzzer entry point: reading the room and role of a relay WebSocket request never crashes,
// decides the same way twice, accepts only a valid room code with role host or phone, and gives
// every refusal a reason.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/fuzz_input.h"
#include "protocol/http_types.h"
#include "relay_service/rules/room_query.h"

using namespace verdalo::relay_service;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view query = verdalo::fuzz::asText(data, size);
  const RoomQuery a = parseRoomQuery(query);
  const RoomQuery b = parseRoomQuery(query);
  if (a.status != b.status || a.reason != b.reason || a.room != b.room || a.role != b.role) std::abort();

  const std::string raw(query);
  const std::string k = verdalo::protocol::firstQueryValue(raw, "k");
  const std::string role = verdalo::protocol::firstQueryValue(raw, "role");
  if (a.status == 0) {
    // Accepted: the first k, valid, and the first role naming one of the two sides.
    if (!a.reason.empty() || a.room != k || !isValidRoomCode(a.room)) std::abort();
    if (a.room.empty() || a.room.size() > kMaxRoomCodeLength) std::abort();
    if (!((a.role == Role::Host && role == "host") || (a.role == Role::Phone && role == "phone"))) std::abort();
  } else {
    // Refused: always 400 with a reason, and never a room to join.
    if (a.status != 400 || a.reason.empty() || !a.room.empty()) std::abort();
    // Exactly when k or role is unusable.
    if (isValidRoomCode(k) && (role == "host" || role == "phone")) std::abort();
  }
  if (isValidRoomCode(k) != (a.status == 0 || a.reason.rfind("missing role", 0) == 0 ||
                             a.reason.rfind("bad role", 0) == 0)) {
    std::abort();
  }
  return 0;
}
