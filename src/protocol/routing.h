// The routing decision: which answer a request gets, from its path, method, peer and headers.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace verdalo::protocol {

/// Every answer the router can choose.
enum class Route {
  NotFound,
  PhoneHTML,
  PhoneCSS,
  PhoneJS,
  WebSocket,
  PhoneInput,
  HostHTML,
  HostQuit,
  HostQR,
  HostRemote,
  HostStatus,
  HostSettings,
  HostRemoteQR,
  HostRevoke,
};

/// What the router looks at in one request.
struct RouteRequest {
  std::string_view path;    ///< the percent-decoded path, without the query
  std::string_view method;  ///< exactly as sent
  bool peerIsLoopback = false;
  std::optional<std::string_view> host;    ///< the Host header (or the absolute target's authority)
  std::optional<std::string_view> origin;  ///< the Origin header, when present
  bool ownerSecretGiven = false;  ///< the query parameter s holds the owner secret
};

/// True when the path begins with "/host".
bool isHostPath(std::string_view path);

/// True when an address text ("127.0.0.5", "::1", "::ffff:127.0.0.1") is a loopback address.
bool isLoopbackAddress(std::string_view address);

/// True when a Host header names this PC: 127.0.0.1, localhost or [::1], with or without a port.
bool isLoopbackHost(std::string_view host);

/// Chooses the answer for one request. A host path is answered only for a loopback peer, a
/// loopback Host, a same-origin POST and the owner secret; anything else gets NotFound.
Route route(const RouteRequest& r);

}  // namespace verdalo::protocol
