// Whether the built-in relay can ever answer: reserved names and address ranges. Pure.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace verdalo::relay {

/// True when host (a name, or an IPv4 or IPv6 literal without brackets) is reserved so that no
/// relay on the internet can ever be reached there: the documentation ranges (192.0.2.0/24,
/// 198.51.100.0/24, 203.0.113.0/24, 2001:db8::/32, 3fff::/20), "this network" 0.0.0.0/8 and ::,
/// the benchmarking range 198.18.0.0/15, multicast, 240.0.0.0/4, the IPv6 discard prefix
/// 100::/64, IPv4-mapped forms of these, and the names under .test, .example, .invalid and
/// example.com/.net/.org. Loopback and private ranges are not reserved: a build may mean them.
bool isReservedRelayHost(std::string_view host);

/// The log line for remote mode switched on with the built-in relay, whose link address is
/// relayWSURL: set when that relay can never answer (no ws:// or wss:// address, or a reserved
/// host), nullopt otherwise. Names the host, never the room code.
std::optional<std::string> deadDefaultNotice(std::string_view relayWSURL);

}  // namespace verdalo::relay
