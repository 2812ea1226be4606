// Elsewhere than on Windows, the environment's variables are the system's proxy settings.
#include "relay/proxy_settings.h"

namespace verdalo::relay {

SystemProxy systemProxyFor(std::string_view, bool, std::string_view, std::string_view) { return {}; }

}  // namespace verdalo::relay
