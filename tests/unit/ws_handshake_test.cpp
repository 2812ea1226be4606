// Which answer a WebSocket opening handshake gets before the upgrade.
#include <gtest/gtest.h>

#include "protocol/ws_handshake.h"

using namespace verdalo::protocol;

namespace {

// Feeds checkHandshake one set of header fields per row and expects 0 when the upgrade may go on,
// or else the HTTP status of the refusal. Most rows change one field of the valid handshake, so a
// failing label points at one rule.
TEST(WsHandshake, Table) {
  const std::string key = "dGhlIHNhbXBsZSBub25jZQ==";  // 16 bytes
  struct Case {
    std::string label;
    HandshakeFields f;
    unsigned status;
  };
  const std::optional<std::string_view> no;
  // A POST is 405 only when it otherwise asks for an upgrade; without those headers it is 400. The
  // short key is valid base64 but decodes to 10 bytes instead of 16.
  const Case cases[] = {
      {"valid", {"GET", "Upgrade", "websocket", "13", key}, 0},
      {"token lists and case", {"GET", "keep-alive, UPGRADE", "WebSocket", "13", key}, 0},
      {"no connection", {"GET", no, "websocket", "13", key}, 400},
      {"connection without upgrade", {"GET", "keep-alive", "websocket", "13", key}, 400},
      {"no upgrade header", {"GET", "Upgrade", no, "13", key}, 400},
      {"upgrade to something else", {"GET", "Upgrade", "h2c", "13", key}, 400},
      {"POST", {"POST", "Upgrade", "websocket", "13", key}, 405},
      {"POST without upgrade headers", {"POST", no, no, no, no}, 400},
      {"version 8", {"GET", "Upgrade", "websocket", "8", key}, 400},
      {"no version", {"GET", "Upgrade", "websocket", no, key}, 400},
      {"no key", {"GET", "Upgrade", "websocket", "13", no}, 400},
      {"short key", {"GET", "Upgrade", "websocket", "13", "dGhlIHNhbXBsZQ=="}, 400},
      {"not base64", {"GET", "Upgrade", "websocket", "13", "!GhlIHNhbXBsZSBub25jZQ=="}, 400},
  };
  for (const auto& c : cases) EXPECT_EQ(checkHandshake(c.f), c.status) << c.label;
}

}  // namespace
