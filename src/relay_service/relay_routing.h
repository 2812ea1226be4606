// The relay's routing decision: which answer a request gets, from the connection's admission,
// its path and its method. Pure, no Beast.
#pragma once

#include <string_view>

namespace verdalo::relay_service {

/// Why a connection is refused before any request is routed; None for a welcome one.
enum class Refusal {
  None,
  ServerFull,  ///< the node holds -max-conns connections
  TooManyNew,  ///< too many new connections a second from the address
  AddressCap,  ///< the address holds -max-conns-per-addr connections
  Cooling,     ///< the address asked for too many unknown room codes and is cooling
};

/// Every answer the relay's router can choose.
enum class RelayRoute {
  ServerFull,        ///< 503: more open connections than -max-conns
  TooManyNew,        ///< 429: too many new connections from this address
  AddressCap,        ///< 429: too many open connections from this address
  Cooling,           ///< 429: too many unknown room codes asked for from this address
  WebSocket,         ///< "/ws": checked, then a host's or a phone's session
  PhoneHTML,         ///< "/phone/"
  PhoneCSS,          ///< "/phone/style.css"
  PhoneJS,           ///< "/phone/app.js"
  MethodNotAllowed,  ///< a phone file asked for with a method other than GET or HEAD
  NotFound,          ///< 404
};

/// A request target split at its first '?': the raw path and the raw query.
struct TargetParts {
  std::string_view path;
  std::string_view query;  ///< empty when there is no '?'
};

/// Splits a raw request target; nothing is decoded.
TargetParts splitTarget(std::string_view target);

/// Chooses the answer: a refused connection gets its refusal whatever it asks; then "/ws"
/// whatever the method (the handshake check answers a wrong one); then the phone files by exact
/// raw path, for GET and HEAD only.
RelayRoute routeRelay(Refusal refusal, std::string_view path, std::string_view method);

}  // namespace verdalo::relay_service
