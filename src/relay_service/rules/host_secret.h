// What the relay keeps of a host secret: its SHA-256, never the secret itself. Pure.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace verdalo::relay_service {

/// Shortest host secret taken, characters (128 bits as hexadecimal).
inline constexpr std::size_t kMinHostSecretLength = 32;
/// Longest host secret taken, characters.
inline constexpr std::size_t kMaxHostSecretLength = 256;

/// The hash kept with a room for a host secret (SHA-256, 32 raw bytes); empty for a secret that
/// is absent, shorter than 128 bits of hexadecimal or longer than the limit (no secret then).
std::string hostSecretHash(std::string_view secret);

}  // namespace verdalo::relay_service
