// Reserved relay hosts: address ranges as prefix tables, names by their last labels.
#include "relay/dead_default.h"

#include <array>
#include <cstdint>

#include <boost/asio/ip/address.hpp>

#include "base/ascii.h"
#include "base/texts.h"
#include "relay/relay_url.h"

namespace verdalo::relay {

namespace {

/// An IPv4 range: network address and prefix length in bits.
struct V4Range {
  std::uint32_t network;
  int bits;
};

/// IPv4 ranges where no relay can be reached.
constexpr std::array<V4Range, 7> kReservedV4{{
    {0x00000000u, 8},   // 0.0.0.0/8, "this network"
    {0xC0000200u, 24},  // 192.0.2.0/24, TEST-NET-1
    {0xC6336400u, 24},  // 198.51.100.0/24, TEST-NET-2
    {0xCB007100u, 24},  // 203.0.113.0/24, TEST-NET-3
    {0xC6120000u, 15},  // 198.18.0.0/15, benchmarking
    {0xE0000000u, 4},   // 224.0.0.0/4, multicast
    {0xF0000000u, 4},   // 240.0.0.0/4, reserved, with the broadcast address
}};

/// An IPv6 range: the leading bytes of the network and the prefix length in bits.
struct V6Range {
  std::array<unsigned char, 16> network;
  int bits;
};

/// IPv6 ranges where no relay can be reached.
const std::array<V6Range, 5> kReservedV6{{
    {{}, 128},                                   // ::, unspecified
    {{0x20, 0x01, 0x0d, 0xb8}, 32},              // 2001:db8::/32, documentation
    {{0x3f, 0xff}, 20},                          // 3fff::/20, documentation
    {{0x01, 0x00}, 64},                          // 100::/64, discard only
    {{0xff}, 8},                                 // ff00::/8, multicast
}};

/// Names whose whole subtree is reserved (compared in lower case, without a final dot).
constexpr std::array<std::string_view, 6> kReservedDomains{
    "test", "example", "invalid", "example.com", "example.net", "example.org"};

bool inV4(std::uint32_t a) {
  for (const auto& r : kReservedV4) {
    const std::uint32_t mask = r.bits == 0 ? 0 : ~std::uint32_t{0} << (32 - r.bits);
    if ((a & mask) == r.network) return true;
  }
  return false;
}

bool inV6(const std::array<unsigned char, 16>& a) {
  for (const auto& r : kReservedV6) {
    bool match = true;
    for (int bit = 0; bit < r.bits && match; ++bit) {
      const unsigned char m = static_cast<unsigned char>(0x80 >> (bit % 8));
      match = (a[bit / 8] & m) == (r.network[bit / 8] & m);
    }
    if (match) return true;
  }
  return false;
}

bool reservedName(std::string_view host) {
  std::string name = base::asciiLower(host);
  if (!name.empty() && name.back() == '.') name.pop_back();
  if (name.empty()) return true;
  for (std::string_view domain : kReservedDomains) {
    if (name == domain) return true;
    if (name.size() > domain.size() && name.compare(name.size() - domain.size(), domain.size(), domain) == 0 &&
        name[name.size() - domain.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

}  // namespace

bool isReservedRelayHost(std::string_view host) {
  boost::system::error_code ec;
  const auto address = boost::asio::ip::make_address(std::string(host), ec);
  if (ec) return reservedName(host);
  if (address.is_v4()) return inV4(address.to_v4().to_uint());
  const auto v6 = address.to_v6();
  if (v6.is_v4_mapped()) {
    return inV4(boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, v6).to_uint());
  }
  return inV6(v6.to_bytes());
}

std::optional<std::string> deadDefaultNotice(std::string_view relayWSURL) {
  const auto address = parseRelayAddress(relayWSURL);
  if (!address) return base::say(base::Text::kRelayNoDefault);
  if (!isReservedRelayHost(address->host)) return std::nullopt;
  return base::say(base::Text::kRelayReservedDefault, {address->host});
}

}  // namespace verdalo::relay
