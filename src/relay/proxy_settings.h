// The proxy that the system's own settings name for a relay link: on Windows, the proxy
// settings of the current user; elsewhere none (there the environment's variables are the
// usual settings).
#pragma once

#include <string>
#include <string_view>

#include "relay/proxy_env.h"

namespace verdalo::relay {

/// The system's answer for one relay address.
struct SystemProxy {
  ProxyChoice choice;  ///< direct when the settings name no proxy for the address
  std::string note;    ///< why part of the settings could not be followed, for the log; or empty
};

/// Reads the system's proxy settings for the relay at url (ws:// or wss://, taken apart into
/// secure, host and port). May block while automatic configuration fetches its script, within
/// kAutoProxyLimit.
SystemProxy systemProxyFor(std::string_view url, bool secure, std::string_view host, std::string_view port);

}  // namespace verdalo::relay
