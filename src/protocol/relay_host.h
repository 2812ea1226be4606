// What the PC adds to its upgrade request as a relay room's host: its host secret, in a header,
// so that no URL (which proxies and logs keep) carries it, and that it takes one phone at a time.
#pragma once

#include <cstddef>
#include <string_view>

namespace verdalo::protocol {

/// The header of the relay host upgrade that carries the host secret (lowercase hexadecimal).
inline constexpr std::string_view kHostSecretHeader = "X-Verdalo-Host-Secret";

/// The header of the relay host upgrade by which the PC asks for one phone at a time ("1"): a
/// newer phone in its room replaces the older, which is closed with 4001 "replaced", as on the
/// LAN channel. A relay that does not know it lets the phones share the room.
inline constexpr std::string_view kOnePhoneHeader = "X-Verdalo-One-Phone";

/// Random bytes in a host secret (256 bits).
inline constexpr std::size_t kHostSecretBytes = 32;

}  // namespace verdalo::protocol
