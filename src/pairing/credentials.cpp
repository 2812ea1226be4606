// Pairing credentials and relay addresses.
#include "pairing/credentials.h"

#include <array>

#include "base/hex.h"
namespace verdalo::pairing {

namespace {
constexpr std::string_view kRoomAlphabet = "23456789ABCDEFGHJKLMNPQRSTUVWXYZ";
constexpr std::size_t kTokenBytes = 8;
constexpr std::size_t kRoomCodeLength = 10;
constexpr std::size_t kOwnerSecretBytes = 16;  // 128 bits
constexpr std::string_view kUrlSafeBase64 =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
}  // namespace

std::string makeToken(const RandomSource& random) {
  std::array<std::uint8_t, kTokenBytes> bytes{};
  random(bytes);
  std::string out;
  out.reserve(2 * kTokenBytes);
  for (auto b : bytes) base::appendHexByte(out, b);
  return out;
}

std::string makeOwnerSecret(const RandomSource& random) {
  std::array<std::uint8_t, kOwnerSecretBytes> bytes{};
  random(bytes);
  // Six bits per character, most significant first; the last character holds the final 2 bits.
  std::string out;
  // acc is never cleared: bits already written move up and fall off the top, and the mask of 63
  // keeps them out of each character.
  unsigned acc = 0;
  int bits = 0;
  for (auto b : bytes) {
    acc = (acc << 8) | b;
    bits += 8;
    // Three bytes give four characters. The 16 bytes hold 128 bits, so this loop writes 21
    // characters and leaves 2 bits over.
    while (bits >= 6) {
      bits -= 6;
      out += kUrlSafeBase64[(acc >> bits) & 63];
    }
  }
  // The leftover bits go to the top of the last group, filled with zeros: binary 11 becomes
  // 110000, index 48, "w".
  if (bits > 0) out += kUrlSafeBase64[(acc << (6 - bits)) & 63];
  return out;
}

std::string makeRoomCode(const RandomSource& random) {
  std::string out;
  out.reserve(kRoomCodeLength);
  for (std::size_t i = 0; i < kRoomCodeLength; ++i) {
    std::array<std::uint8_t, 1> b{};
    random(b);
    // 256 is a multiple of 32, so each symbol comes from exactly 8 byte values and none is
    // favoured. Byte 71 gives 71 & 31 = 7, the symbol "9".
    out += kRoomAlphabet[b[0] & 31];
  }
  return out;
}

std::string phoneBaseOf(std::string_view s) {
  // Scheme letters in any case, as the relay link reads them.
  const auto scheme = [s](std::string_view lower) {
    // Checked first so that the loop never reads past the end of a short address.
    if (s.size() < lower.size()) return false;
    for (std::size_t i = 0; i < lower.size(); ++i) {
      const char c = s[i] >= 'A' && s[i] <= 'Z' ? static_cast<char>(s[i] - 'A' + 'a') : s[i];
      if (c != lower[i]) return false;
    }
    return true;
  };
  if (scheme("wss://")) return "https://" + std::string(s.substr(6));
  if (scheme("ws://")) return "http://" + std::string(s.substr(5));
  return "http://" + std::string(s);
}

std::string relayBaseOf(std::string_view setting, std::string_view defaultRelay) {
  std::string base(setting.empty() ? defaultRelay : setting);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

std::string relayWSURLOf(std::string_view relayBase, std::string_view roomCode) {
  return std::string(relayBase) + "/ws?k=" + std::string(roomCode) + "&role=host";
}

std::string remoteURLOf(std::string_view relayBase, std::string_view roomCode) {
  return phoneBaseOf(relayBase) + "/phone/?k=" + std::string(roomCode);
}

bool constantTimeEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Differences are gathered without leaving the loop early, so the time taken does not show
    // where the first mismatch lies.
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return diff == 0;
}

}  // namespace verdalo::pairing
