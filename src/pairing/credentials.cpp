// Pairing credentials and relay addresses.
#include "pairing/credentials.h"

#include <array>

#include "base/hex.h"
namespace verdalo::pairing {

namespace {
constexpr std::string_view kRoomAlphabet = "23456789ABCDEFGHJKLMNPQRSTUVWXYZ";
constexpr std::size_t kTokenBytes = 8;
constexpr std::size_t kRoomCodeLength = 10;
}  // namespace

std::string makeToken(const RandomSource& random) {
  std::array<std::uint8_t, kTokenBytes> bytes{};
  random(bytes);
  std::string out;
  out.reserve(2 * kTokenBytes);
  for (auto b : bytes) base::appendHexByte(out, b);
  return out;
}

std::string makeRoomCode(const RandomSource& random) {
  std::string out;
  out.reserve(kRoomCodeLength);
  for (std::size_t i = 0; i < kRoomCodeLength; ++i) {
    std::array<std::uint8_t, 1> b{};
    random(b);
    out += kRoomAlphabet[b[0] & 31];
  }
  return out;
}

std::string phoneBaseOf(std::string_view s) {
  if (s.starts_with("wss://")) return "https://" + std::string(s.substr(6));
  if (s.starts_with("ws://")) return "http://" + std::string(s.substr(5));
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
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return diff == 0;
}

}  // namespace verdalo::pairing
