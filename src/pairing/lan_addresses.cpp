// LAN candidate selection: pure logic over a list of interfaces.
#include "pairing/lan_addresses.h"

#include <set>

namespace verdalo::pairing {

namespace {

/// Names that mark virtual, VPN and tunnel adapters; matched as substrings of the lowered name.
constexpr std::string_view kVirtualKeywords[] = {
    "tun",  "tap",      "veth",      "vmnet",    "virtual", "docker", "wsl",
    "vmware", "hyper",  "vpn",       "utun",     "zerotier", "tailscale", "loopback",
    "ppp",  "tunnel",   "nord",      "wireguard", "nat"};

/// Lower-cases ASCII letters, and the few non-ASCII capitals whose lower case is ASCII
/// (U+0130 to "i", U+212A Kelvin sign to "k"); other text is kept as it is.
std::string lowerName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c >= 'A' && c <= 'Z') {
      out += static_cast<char>(c - 'A' + 'a');
    } else if (name.substr(i, 2) == "\xC4\xB0") {
      out += 'i';
      ++i;
    } else if (name.substr(i, 3) == "\xE2\x84\xAA") {
      out += 'k';
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string dotted(const std::array<std::uint8_t, 4>& ip) {
  return std::to_string(ip[0]) + "." + std::to_string(ip[1]) + "." + std::to_string(ip[2]) + "." +
         std::to_string(ip[3]);
}

/// The IPv4 address of a 4-byte IP or an IPv4-mapped 16-byte IP.
std::optional<std::array<std::uint8_t, 4>> ipv4Of(const std::vector<std::uint8_t>& ip) {
  if (ip.size() == 4) return std::array<std::uint8_t, 4>{ip[0], ip[1], ip[2], ip[3]};
  if (ip.size() != 16) return std::nullopt;
  // An IPv4-mapped address is ten zero bytes, two bytes of 0xFF, then the four IPv4 bytes; any
  // other 16-byte address is turned down.
  for (int i = 0; i < 10; ++i) {
    if (ip[i] != 0) return std::nullopt;
  }
  if (ip[10] != 0xFF || ip[11] != 0xFF) return std::nullopt;
  return std::array<std::uint8_t, 4>{ip[12], ip[13], ip[14], ip[15]};
}

std::string pairingURL(std::string_view host, int port, std::string_view token) {
  return "http://" + std::string(host) + ":" + std::to_string(port) + "/?k=" + std::string(token);
}

}  // namespace

bool isVirtualIface(std::string_view name) {
  const std::string lowered = lowerName(name);
  for (auto keyword : kVirtualKeywords) {
    // "vEthernet (WSL)" is lowered to "vethernet (wsl)" and matches "veth", while "Ethernet 2"
    // matches nothing. Short keywords reach far: "nat" hits any name that contains it.
    if (lowered.find(keyword) != std::string::npos) return true;
  }
  return false;
}

bool isPrivateIPv4(const std::array<std::uint8_t, 4>& ip) {
  return ip[0] == 10 || (ip[0] == 172 && ip[1] >= 16 && ip[1] <= 31) ||
         (ip[0] == 192 && ip[1] == 168);
}

std::vector<std::string> collectPrivateIPv4(const IfaceLister& list, bool nameFilter) {
  std::vector<std::string> result;
  auto ifaces = list();
  // A failed listing gives the same empty result as no match, so the caller simply goes on to its
  // next choice.
  if (!ifaces) return result;
  std::set<std::string> seen;
  for (const auto& iface : *ifaces) {
    if (!iface.up) continue;
    if (nameFilter && isVirtualIface(iface.name)) continue;
    if (!iface.addressesListed) continue;
    for (const auto& addr : iface.addresses) {
      if (!addr.ipNet) continue;
      auto v4 = ipv4Of(addr.ip);
      if (!v4 || !isPrivateIPv4(*v4)) continue;
      std::string text = dotted(*v4);
      // The set drops an address seen before, while the vector keeps the order in which the
      // interfaces were listed.
      if (seen.insert(text).second) result.push_back(std::move(text));
    }
  }
  return result;
}

std::vector<std::string> lanIPv4Candidates(const IfaceLister& list, const RouteProbe& probe) {
  if (auto filtered = collectPrivateIPv4(list, true); !filtered.empty()) return filtered;
  // Reached when no ordinary adapter has a private address: virtual ones are then accepted rather
  // than offering nothing. This lists the interfaces a second time.
  if (auto all = collectPrivateIPv4(list, false); !all.empty()) return all;
  auto local = probe();
  if (!local) return {};
  // The last colon is the one before the port, even in "[::1]:80".
  auto colon = local->rfind(':');
  if (colon == std::string::npos) return {};
  std::string host = local->substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string::npos) {
    return {};  // an unbracketed IPv6 host with a port does not split
  }
  if (host.empty() || host == "0.0.0.0") return {};
  return {host};
}

std::string pickPrimary(const std::vector<std::string>& candidates) {
  for (std::string_view prefix : {"192.168.", "10.", "172."}) {
    for (const auto& c : candidates) {
      if (c.starts_with(prefix)) return c;
    }
  }
  return candidates.empty() ? std::string() : candidates.front();
}

PairingURLs pairingURLs(int port, std::string_view token, const IfaceLister& list,
                        const RouteProbe& probe) {
  PairingURLs out;
  auto candidates = lanIPv4Candidates(list, probe);
  out.urls.reserve(candidates.size());
  for (const auto& c : candidates) out.urls.push_back(pairingURL(c, port, token));
  std::string primary = pickPrimary(candidates);
  // Without candidates urls stays empty, yet primary still holds a loopback address, which works
  // on this machine only.
  out.primary = primary.empty() ? pairingURL("127.0.0.1", port, token) : pairingURL(primary, port, token);
  return out;
}

}  // namespace verdalo::pairing
