// The running relay service: listener, TLS, threads.
#pragma once

#include <string>

#include "relay_service/relay_flags.h"

namespace verdalo::relay_service {

/// The phone page as served under "/phone/".
struct PhoneFiles {
  std::string html;  ///< "/phone/"
  std::string css;   ///< "/phone/style.css"
  std::string js;    ///< "/phone/app.js"
};

/// Binds, logs the address it listens on and serves until the process ends. Returns 1 after
/// logging a start-up failure (address in use, unreadable certificate or key).
int runRelayService(const RelayOptions& options, PhoneFiles files);

}  // namespace verdalo::relay_service
