// The parts of a relay link address that dialling needs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace verdalo::relay {

/// A ws:// or wss:// address taken apart.
struct RelayAddress {
  bool secure = false;     ///< wss://
  std::string host;        ///< name or IP literal, IPv6 without brackets
  std::string port;        ///< decimal; 80 or 443 when the address names none
  std::string hostHeader;  ///< Host header value: host as written, with the port if one was written
  std::string target;      ///< path ("/" when empty) and query, as written
  bool hostIsIp = false;   ///< host is an IPv4 or IPv6 literal
};

/// Parses a relay link address; nullopt for anything but an absolute ws:// or wss:// URL
/// with a host (scheme letters in any case), no user info and a port in range.
std::optional<RelayAddress> parseRelayAddress(std::string_view url);

/// Whether a link to this relay crosses a network unencrypted: a ws:// address whose host is
/// neither loopback (127.0.0.0/8, ::1, localhost) nor in a private or link-local range
/// (10/8, 172.16/12, 192.168/16, 169.254/16, fc00::/7, fe80::/10). Any other name counts as
/// crossing the internet.
bool crossesNetworkInClear(const RelayAddress& a);

/// A port written in decimal digits, 1 to 65535; nullopt otherwise.
std::optional<unsigned> portNumber(std::string_view digits);

/// "host:port" for a CONNECT request, IPv6 hosts in brackets.
std::string authorityOf(const RelayAddress& a);

}  // namespace verdalo::relay
