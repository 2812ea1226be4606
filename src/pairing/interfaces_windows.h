// Interface enumeration on Windows, with the system call replaceable for tests.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <optional>
#include <string>
#include <vector>

#include "pairing/lan_addresses.h"

namespace verdalo::pairing {

/// GetAdaptersAddresses' signature.
using GetAdaptersFn = ULONG(WINAPI*)(ULONG family, ULONG flags, PVOID reserved,
                                     PIP_ADAPTER_ADDRESSES addresses, PULONG size);

/// The interfaces of an adapter list: friendly names as UTF-8, up when OperStatus is up, every
/// IPv4 and IPv6 unicast address as raw bytes; nothing else is read.
std::vector<Iface> ifacesOfAdapters(const IP_ADAPTER_ADDRESSES* first);

/// Lists the interfaces through `list`. On failure: nullopt and `why` says what failed; an empty
/// list also sets `why`; otherwise `why` is left empty.
std::optional<std::vector<Iface>> interfacesFrom(GetAdaptersFn list, std::string& why);

}  // namespace verdalo::pairing
#endif
