// The relay's notices to the host about its room: a phone joined or left, and how many are there.
#pragma once

#include <optional>
#include <string_view>

namespace verdalo::relay {

/// One room notice from the relay, as the host link reads it.
struct RoomNotice {
  enum class Kind { joined, left };
  Kind kind = Kind::joined;
  std::optional<int> phones;  ///< phones in the room after the change; older relays send none
};

/// Reads {"t":"phone_joined"} or {"t":"phone_left"}, each with an optional whole-number member
/// "phones" (capped at kMaxRoomPhones); nullopt for every other message. A count that is not a
/// plain whole number leaves `phones` empty, as from an older relay.
std::optional<RoomNotice> readRoomNotice(std::string_view payload);

/// The largest phone count taken from a notice; larger values are read as this many.
inline constexpr int kMaxRoomPhones = 1000000;

}  // namespace verdalo::relay
