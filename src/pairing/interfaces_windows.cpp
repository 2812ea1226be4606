// Interface enumeration on Windows: GetAdaptersAddresses with each adapter's friendly name.
#include "pairing/interfaces_windows.h"

#include <atomic>

#include <boost/system/error_code.hpp>

#include "base/console.h"
#include "base/texts.h"
#include "base/wide.h"

namespace verdalo::pairing {

namespace {
/// The first guess of the adapter list's size; the system says when it needs more.
constexpr ULONG kFirstBufferBytes = 15 * 1024;
// The adapter list can grow between two calls, so one retry with the reported size may not be
// enough; the limit keeps the loop finite.
constexpr int kListAttempts = 4;
}  // namespace

std::vector<Iface> ifacesOfAdapters(const IP_ADAPTER_ADDRESSES* first) {
  std::vector<Iface> out;
  for (auto* a = first; a != nullptr; a = a->Next) {
    Iface iface{base::utf8OfWide(a->FriendlyName), a->OperStatus == IfOperStatusUp, true, {}};
    for (auto* u = a->FirstUnicastAddress; u != nullptr; u = u->Next) {
      const sockaddr* sa = u->Address.lpSockaddr;
      if (sa == nullptr) continue;
      if (sa->sa_family == AF_INET) {
        const auto* b = reinterpret_cast<const std::uint8_t*>(
            &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr);
        iface.addresses.push_back({true, {b, b + 4}});
      } else if (sa->sa_family == AF_INET6) {
        const auto* b = reinterpret_cast<const std::uint8_t*>(
            &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr);
        iface.addresses.push_back({true, {b, b + 16}});
      }
    }
    out.push_back(std::move(iface));
  }
  return out;
}

std::optional<std::vector<Iface>> interfacesFrom(GetAdaptersFn list, std::string& why) {
  why.clear();
  ULONG size = kFirstBufferBytes;
  std::vector<unsigned char> buf;
  // Starts as an overflow so that the loop makes its first call.
  ULONG rc = ERROR_BUFFER_OVERFLOW;
  for (int attempt = 0; attempt < kListAttempts && rc == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buf.resize(size);
    // size goes in as the buffer's length and, on overflow, comes back as the length needed. If
    // 15360 bytes are too few and the system asks for 20000, the next round resizes to 20000 and
    // calls again.
    rc = list(AF_UNSPEC, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST, nullptr,
              reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.data()), &size);
  }
  // Having no addresses to report is not a failure: the caller gets an empty list together with a
  // reason.
  if (rc == ERROR_NO_DATA) {
    why = base::say(base::Text::kLanNoAdapters);
    return std::vector<Iface>{};
  }
  // An overflow that outlasts all four attempts ends here too, as does the ERROR_PROC_NOT_FOUND
  // that the lazy import answers when iphlpapi cannot be bound.
  if (rc != NO_ERROR) {
    why = base::say(base::Text::kLanListFailed,
                    {boost::system::error_code(static_cast<int>(rc), boost::system::system_category()).message()});
    return std::nullopt;
  }
  // The records link to each other by pointers into buf, so they must be read before buf is
  // resized or destroyed.
  auto out = ifacesOfAdapters(reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buf.data()));
  if (out.empty()) why = base::say(base::Text::kLanNoAdapters);
  return out;
}

std::optional<std::vector<Iface>> systemInterfaces() {
  std::string why;
  auto out = interfacesFrom(GetAdaptersAddresses, why);
  // Both passes of the address choice list the interfaces; the reason is told once per run.
  static std::atomic<bool> told{false};
  // why is tested first, so a run without trouble does not use up the flag; exchange lets just one
  // thread log.
  if (!why.empty() && !told.exchange(true)) base::logLine(base::say(base::Text::kLanNote, {why}));
  return out;
}

}  // namespace verdalo::pairing
