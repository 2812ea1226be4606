// Pairing credentials and relay addresses, made once at start.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace verdalo::pairing {

/// Fills a buffer from a random source; the real one ends the process if it fails.
using RandomSource = std::function<void(std::span<std::uint8_t>)>;

/// The operating system's cryptographically secure random source (getrandom / BCryptGenRandom).
void secureRandom(std::span<std::uint8_t> out);

/// Pairing token: 8 random bytes as 16 lowercase hexadecimal characters.
std::string makeToken(const RandomSource& random);

/// Owner secret: 16 random bytes (128 bits) as 22 characters of the URL-safe base64 alphabet
/// [A-Za-z0-9_-], without padding.
std::string makeOwnerSecret(const RandomSource& random);

/// Room code: 10 symbols of "23456789ABCDEFGHJKLMNPQRSTUVWXYZ", one random byte each.
std::string makeRoomCode(const RandomSource& random);

/// The web address of the relay's host: ws:// becomes http://, wss:// becomes https:// (the
/// scheme in any letter case).
std::string phoneBaseOf(std::string_view relayBase);

/// The relay base: the setting, or the default when the setting is empty, without trailing "/".
std::string relayBaseOf(std::string_view setting, std::string_view defaultRelay);

/// The relay link address: base + "/ws?k=" + room code + "&role=host".
std::string relayWSURLOf(std::string_view relayBase, std::string_view roomCode);

/// The remote phone address: phone base + "/phone/?k=" + room code.
std::string remoteURLOf(std::string_view relayBase, std::string_view roomCode);

/// Compares two secrets in time that depends only on their lengths.
bool constantTimeEquals(std::string_view a, std::string_view b);

}  // namespace verdalo::pairing
