// LAN candidate addresses and pairing URLs, chosen from a list of interfaces.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace verdalo::pairing {

/// One address of an interface: the raw IP (4 or 16 bytes), or another kind of address.
struct IfaceAddress {
  bool ipNet = true;               ///< an address of the IP-network kind
  std::vector<std::uint8_t> ip;    ///< 4 or 16 bytes
};

/// One network interface as the system lists it.
struct Iface {
  std::string name;   ///< the name the system shows (UTF-8)
  bool up = false;
  bool addressesListed = true;  ///< false when its addresses could not be listed
  std::vector<IfaceAddress> addresses;
};

/// Lists the interfaces; nullopt when listing fails.
using IfaceLister = std::function<std::optional<std::vector<Iface>>()>;
/// Route probe: the local address ("host:port") of a UDP socket connected toward the internet.
using RouteProbe = std::function<std::optional<std::string>()>;

/// Whether the name marks a virtual, VPN or tunnel adapter.
bool isVirtualIface(std::string_view name);
/// 10/8, 172.16/12, 192.168/16.
bool isPrivateIPv4(const std::array<std::uint8_t, 4>& ip);
/// One pass over the interfaces: their private IPv4 addresses, de-duplicated, in order.
std::vector<std::string> collectPrivateIPv4(const IfaceLister& list, bool nameFilter);
/// Filtered pass, then unfiltered pass, then the route probe.
std::vector<std::string> lanIPv4Candidates(const IfaceLister& list, const RouteProbe& probe);
/// The preferred candidate: 192.168., then 10., then 172., then the first; "" for none.
std::string pickPrimary(const std::vector<std::string>& candidates);

/// Pairing URLs of every candidate, and the primary URL.
struct PairingURLs {
  std::vector<std::string> urls;
  std::string primary;
};
PairingURLs pairingURLs(int port, std::string_view token, const IfaceLister& list,
                        const RouteProbe& probe);

/// The system's interfaces (getifaddrs / GetAdaptersAddresses).
std::optional<std::vector<Iface>> systemInterfaces();
/// The system's route probe: UDP connect to a fixed public address, port 80, nothing sent.
std::optional<std::string> systemRouteProbe();

}  // namespace verdalo::pairing
