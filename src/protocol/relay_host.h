// What the PC adds to its upgrade request as a relay room's host: its host secret, in a header,
// so that no URL (which proxies and logs keep) carries it.
#pragma once

#include <cstddef>
#include <string_view>

namespace verdalo::protocol {

/// The header of the relay host upgrade that carries the host secret (lowercase hexadecimal).
inline constexpr std::string_view kHostSecretHeader = "X-Verdalo-Host-Secret";

/// Random bytes in a host secret (256 bits).
inline constexpr std::size_t kHostSecretBytes = 32;

}  // namespace verdalo::protocol
