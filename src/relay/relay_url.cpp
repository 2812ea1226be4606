// Relay link addresses.
#include "relay/relay_url.h"

#include <boost/asio/ip/address.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

namespace verdalo::relay {

// Takes a relay address apart for dialling and answers questions about the parts.
// parseRelayAddress refuses an address as a whole rather than return it half filled, and uses
// portNumber to turn a written port into plain decimal, so "00080" becomes "80". It stores the
// host without brackets and sets hostIsIp; crossesNetworkInClear relies on that flag to choose
// between a name and an address test, and authorityOf puts the brackets back.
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
  // The '?' is kept even before an empty query, so "/p?" stays "/p?".
  if (u.has_query()) a.target += "?" + std::string(u.encoded_query());
  return a;
}

bool crossesNetworkInClear(const RelayAddress& a) {
  if (a.secure) return false;
  if (!a.hostIsIp) {
    std::string name = a.host;
    for (auto& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return name != "localhost";
  }
  boost::system::error_code ec;
  auto addr = boost::asio::ip::make_address(a.host, ec);
  // An address that cannot be read counts as crossing the network, the cautious answer.
  if (ec) return true;
  if (addr.is_v6() && addr.to_v6().is_v4_mapped()) {
    addr = boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, addr.to_v6());
  }
  if (addr.is_v4()) {
    const auto b = addr.to_v4().to_bytes();
    // The mask keeps the upper four bits of the second byte, so 172.16 to 172.31 pass and 172.32
    // does not.
    const bool closeBy = b[0] == 127 || b[0] == 10 || (b[0] == 172 && (b[1] & 0xf0) == 16) ||
                      (b[0] == 192 && b[1] == 168) || (b[0] == 169 && b[1] == 254);
    return !closeBy;
  }
  const auto v6 = addr.to_v6();
  const auto b = v6.to_bytes();
  const bool closeBy = v6.is_loopback() || (b[0] & 0xfe) == 0xfc || (b[0] == 0xfe && (b[1] & 0xc0) == 0x80);
  return !closeBy;
}

std::optional<unsigned> portNumber(std::string_view digits) {
  // Five digits at most keep v within 99999, so it cannot overflow before the range check.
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
