// Interface enumeration on Linux: getifaddrs.
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstring>

#include "pairing/lan_addresses.h"

namespace verdalo::pairing {

std::optional<std::vector<Iface>> systemInterfaces() {
  ifaddrs* head = nullptr;
  // nullopt means the listing failed; an empty vector would mean that it worked and found nothing.
  if (getifaddrs(&head) != 0) return std::nullopt;
  std::vector<Iface> out;
  for (ifaddrs* it = head; it != nullptr; it = it->ifa_next) {
    Iface* iface = nullptr;
    // getifaddrs returns one entry per address, so a name can come up several times; its entries
    // are merged into one Iface.
    for (auto& known : out) {
      if (known.name == it->ifa_name) iface = &known;
    }
    if (iface == nullptr) {
      out.push_back(Iface{it->ifa_name, (it->ifa_flags & IFF_UP) != 0, true, {}});
      // This pointer holds only until the next push_back, which may move the elements, so each
      // entry looks it up afresh.
      iface = &out.back();
    }
    // An entry without an address still leaves its interface in the list.
    if (it->ifa_addr == nullptr) continue;
    if (it->ifa_addr->sa_family == AF_INET) {
      const auto* sin = reinterpret_cast<const sockaddr_in*>(it->ifa_addr);
      const auto* b = reinterpret_cast<const std::uint8_t*>(&sin->sin_addr);
      iface->addresses.push_back({true, {b, b + 4}});
    } else if (it->ifa_addr->sa_family == AF_INET6) {
      const auto* sin6 = reinterpret_cast<const sockaddr_in6*>(it->ifa_addr);
      const auto* b = reinterpret_cast<const std::uint8_t*>(&sin6->sin6_addr);
      iface->addresses.push_back({true, {b, b + 16}});
    }
  }
  freeifaddrs(head);
  return out;
}

}  // namespace verdalo::pairing
