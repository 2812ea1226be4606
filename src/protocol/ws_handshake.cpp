// WebSocket handshake checks, in the order the answers are decided.
#include "protocol/ws_handshake.h"

#include <string>

#include "base/ascii.h"

namespace verdalo::protocol {

namespace {

// Gives the 6-bit value 0 to 63, or -1 for any other character, '=' included, so padding is
// refused among the first 22 characters.
int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

/// True when s is padded standard Base64 of exactly 16 bytes (24 characters ending "==").
bool isKeyOf16Bytes(std::string_view s) {
  // Sixteen bytes are five groups of three (20 characters) plus one byte (2 characters and "==").
  // The size test comes first to keep both indexes in range.
  if (s.size() != 24 || s[22] != '=' || s[23] != '=') return false;
  for (std::size_t i = 0; i < 22; ++i) {
    if (base64Value(s[i]) < 0) return false;
  }
  return true;
}

}  // namespace

bool headerHasToken(std::string_view value, std::string_view token) {
  while (true) {
    auto comma = value.find(',');
    // Without a comma, substr(0, npos) takes the whole remainder, so the last element is compared
    // before the loop gives up.
    if (base::equalsIgnoringAsciiCase(base::trimBlanks(value.substr(0, comma)), token)) return true;
    if (comma == std::string_view::npos) return false;
    value.remove_prefix(comma + 1);
  }
}

unsigned checkHandshake(const HandshakeFields& f) {
  if (!f.connection || !headerHasToken(*f.connection, "upgrade")) return 400;
  if (!f.upgrade || !headerHasToken(*f.upgrade, "websocket")) return 400;
  // Tested after both upgrade headers: a POST lacking them gets 400, one carrying them 405.
  if (f.method != "GET") return 405;
  if (!f.version || *f.version != "13") return 400;
  if (!f.key || !isKeyOf16Bytes(base::trimBlanks(*f.key))) return 400;
  return 0;
}

}  // namespace verdalo::protocol
