// Relay link addresses.
#include "relay/relay_url.h"

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

namespace verdalo::relay {

std::optional<RelayAddress> parseRelayAddress(std::string_view url) {
  auto parsed = boost::urls::parse_absolute_uri(url);
  if (!parsed) return std::nullopt;
  const boost::urls::url_view u = *parsed;
  RelayAddress a;
  std::string scheme(u.scheme());
  for (auto& c : scheme) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (scheme == "wss") {
    a.secure = true;
  } else if (scheme != "ws") {
    return std::nullopt;
  }
  if (!u.has_authority() || u.has_userinfo()) return std::nullopt;
  switch (u.host_type()) {
    case boost::urls::host_type::name:
      a.host = u.host();
      break;
    case boost::urls::host_type::ipv4:
    case boost::urls::host_type::ipv6:
      a.host = u.host_address();
      a.hostIsIp = true;
      break;
    default:
      return std::nullopt;
  }
  if (a.host.empty()) return std::nullopt;
  if (u.has_port() && !u.port().empty()) {
    const auto port = portNumber(u.port());
    if (!port) return std::nullopt;
    a.port = std::to_string(*port);
  } else {
    a.port = a.secure ? "443" : "80";
  }
  a.hostHeader = std::string(u.encoded_host_and_port());
  a.target = u.encoded_path().empty() ? "/" : std::string(u.encoded_path());
  if (u.has_query()) a.target += "?" + std::string(u.encoded_query());
  return a;
}

std::optional<unsigned> portNumber(std::string_view digits) {
  if (digits.empty() || digits.size() > 5) return std::nullopt;
  unsigned v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  if (v == 0 || v > 65535) return std::nullopt;
  return v;
}

std::string authorityOf(const RelayAddress& a) {
  const bool v6 = a.host.find(':') != std::string::npos;
  return (v6 ? "[" + a.host + "]" : a.host) + ":" + a.port;
}

}  // namespace verdalo::relay
