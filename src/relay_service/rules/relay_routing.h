// The relay's routing decision: which answer a request gets, from whether the connection was
// refused, its path and its method. Pure, no Beast.
#pragma once

#include <string_view>

namespace verdalo::relay_service {

/// Every answer the relay's router can choose.
enum class RelayRoute {
  Refused,           ///< the connection was refused at accept: its refusal's answer
  WebSocket,         ///< "/ws": checked, then a host's or a phone's session
  PhoneHTML,         ///< "/phone/"
  PhoneCSS,          ///< "/phone/style.css"
  PhoneJS,           ///< "/phone/app.js"
  MethodNotAllowed,  ///< a phone file asked for with a method other than GET or HEAD
  NotFound,          ///< 404
};

/// Chooses the answer: a refused connection (refused) gets its refusal whatever it asks; then "/ws"
/// whatever the method (the handshake check answers a wrong one); then the phone files by exact
/// raw path, for GET and HEAD only.
RelayRoute routeRelay(bool refused, std::string_view path, std::string_view method);

}  // namespace verdalo::relay_service
