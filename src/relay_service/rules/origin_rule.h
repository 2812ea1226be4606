// Which browser pages may open a relay WebSocket, from the request's Origin and Host: the PC
// dials with no Origin, so a host request carrying one comes from a page and is refused; a
// phone's page must come from this relay (its Host, or the public origin an operator names for
// a node behind a proxy that rewrites Host); a client with no Origin is no browser. Pure.
#pragma once

#include <optional>
#include <string_view>

#include "relay_service/rules/room_query.h"

namespace verdalo::relay_service {

/// Whether a WebSocket request for role with the Origin header origin (none when absent) and
/// the Host header host may go on; publicOrigin, when not empty, is the origin ("https://relay.
/// example.org") the phone page is served under, accepted besides the Host's.
bool originAllowed(Role role, std::optional<std::string_view> origin, std::string_view host,
                   std::string_view publicOrigin);

}  // namespace verdalo::relay_service
