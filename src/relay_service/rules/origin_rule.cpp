// The Origin rule of relay WebSocket requests.
#include "relay_service/rules/origin_rule.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace verdalo::relay_service {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

/// The authority an origin or Host names, lower case, without the scheme's default port.
std::string authority(std::string_view hostPort, std::string_view scheme) {
  std::string a = lower(hostPort);
  const std::string_view defaultPort = scheme == "https" ? ":443" : ":80";
  if (a.ends_with(defaultPort)) a.resize(a.size() - defaultPort.size());
  return a;
}

/// Splits "scheme://authority" (an origin has no path); false when it is not of that form.
bool splitOrigin(std::string_view origin, std::string_view& scheme, std::string_view& hostPort) {
  const auto sep = origin.find("://");
  if (sep == std::string_view::npos || sep == 0) return false;
  scheme = origin.substr(0, sep);
  hostPort = origin.substr(sep + 3);
  if (hostPort.ends_with('/')) hostPort.remove_suffix(1);
  return !hostPort.empty() && hostPort.find('/') == std::string_view::npos;
}

}  // namespace

bool originAllowed(Role role, std::optional<std::string_view> origin, std::string_view host,
                   std::string_view publicOrigin) {
  if (!origin) return true;
  if (role == Role::Host) return false;
  std::string_view scheme, hostPort;
  if (!splitOrigin(*origin, scheme, hostPort)) return false;  // "null", and anything malformed
  const std::string s = lower(scheme);
  if (s != "http" && s != "https") return false;
  const std::string named = authority(hostPort, s);
  if (!host.empty() && named == authority(host, s)) return true;
  std::string_view pScheme, pHostPort;
  if (publicOrigin.empty() || !splitOrigin(publicOrigin, pScheme, pHostPort)) return false;
  return lower(pScheme) == s && authority(pHostPort, lower(pScheme)) == named;
}

}  // namespace verdalo::relay_service
