// Which peer a per-address rule counts: an IPv4 address or an IPv6 /64, taken from the socket, or
// from X-Forwarded-For when the socket's peer is a proxy the operator trusts. Pure, no sockets.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace verdalo::relay_service {

/// An address block "a.b.c.d/n" or "x:y::/n" (a bare address is a block of one).
struct AddressBlock {
  std::array<std::uint8_t, 16> bytes{};  ///< IPv4 as IPv4-mapped IPv6
  unsigned prefix = 128;                 ///< prefix length over the 16 bytes
};

/// Parses a block; nullopt when it is not an address with an optional prefix in range.
std::optional<AddressBlock> parseAddressBlock(std::string_view text);

/// Parses a comma-separated list of blocks (spaces allowed around commas); nullopt when any
/// entry is malformed. An empty text is an empty list.
std::optional<std::vector<AddressBlock>> parseAddressBlocks(std::string_view text);

/// True when address (text, IPv4 or IPv6, "::ffff:a.b.c.d" counts as IPv4) lies in one of blocks.
bool inBlocks(std::string_view address, const std::vector<AddressBlock>& blocks);

/// The key per-address accounting counts: the IPv4 address itself, or the IPv6 address's /64
/// written "x:x:x:x::/64". An unparsable address is its own key.
std::string addressKey(std::string_view address);

/// The client's address: the socket's peer, unless the peer lies in trusted; then the rightmost
/// entry of forwardedFor that is not itself trusted (the address the trusted proxies saw), or
/// the peer when the header holds no usable entry.
std::string clientAddress(std::string_view peer, std::string_view forwardedFor,
                          const std::vector<AddressBlock>& trusted);

}  // namespace verdalo::relay_service
