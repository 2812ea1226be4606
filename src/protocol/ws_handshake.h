// Checks of a WebSocket opening handshake, before the upgrade is attempted.
#pragma once

#include <optional>
#include <string_view>

namespace verdalo::protocol {

/// The handshake fields looked at; nullopt for an absent header.
struct HandshakeFields {
  std::string_view method;
  std::optional<std::string_view> connection;
  std::optional<std::string_view> upgrade;
  std::optional<std::string_view> version;
  std::optional<std::string_view> key;
};

/// 0 when the handshake is acceptable, otherwise the HTTP status to answer (400 or 405).
unsigned checkHandshake(const HandshakeFields& f);

/// Whether a comma-separated header value holds token, ignoring case and surrounding spaces.
bool headerHasToken(std::string_view value, std::string_view token);

}  // namespace verdalo::protocol
