// Proxy choice from the environment's values.
#include "relay/proxy_env.h"

#include "relay/relay_url.h"

#include <boost/asio/ip/address.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/ascii.h"

namespace verdalo::relay {

namespace {

// The error_code overload keeps a host name from throwing: text that is no IP literal simply gives
// nullopt, which the callers read as "treat it as a name". Brackets around an IPv6 address are not
// accepted, so they must be stripped first.
std::optional<boost::asio::ip::address> ipOf(std::string_view s) {
  boost::system::error_code ec;
  auto a = boost::asio::ip::make_address(std::string(s), ec);
  if (ec) return std::nullopt;
  return a;
}

/// The bytes of an address, for prefix comparison (IPv4-mapped IPv6 compared as IPv4).
std::vector<std::uint8_t> bytesOf(const boost::asio::ip::address& a) {
  if (a.is_v6() && a.to_v6().is_v4_mapped()) {
    auto b = boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, a.to_v6()).to_bytes();
    return {b.begin(), b.end()};
  }
  if (a.is_v4()) {
    auto b = a.to_v4().to_bytes();
    return {b.begin(), b.end()};
  }
  auto b = a.to_v6().to_bytes();
  return {b.begin(), b.end()};
}

// The entry must contain a '/', which noProxyMatches checks before calling. A malformed address or
// prefix length matches nothing rather than raising an error.
bool inRange(const boost::asio::ip::address& ip, std::string_view cidr) {
  const auto slash = cidr.find('/');
  auto net = ipOf(cidr.substr(0, slash));
  if (!net) return false;
  const auto bits = cidr.substr(slash + 1);
  // Accepting one to three digits only means std::stoi below can neither throw nor overflow.
  if (bits.empty() || bits.size() > 3 || !std::all_of(bits.begin(), bits.end(), [](char c) {
        return c >= '0' && c <= '9';
      })) {
    return false;
  }
  const int prefix = std::stoi(std::string(bits));
  const auto a = bytesOf(ip);
  const auto n = bytesOf(*net);
  // Different byte counts mean different address families, which never match. The prefix bound
  // also keeps the loop inside both arrays.
  if (a.size() != n.size() || prefix > static_cast<int>(n.size() * 8)) return false;
  for (int i = 0; i < prefix; ++i) {
    const int mask = 0x80 >> (i % 8);
    if ((a[i / 8] & mask) != (n[i / 8] & mask)) return false;
  }
  return true;
}

/// Splits "host:port", "[v6]:port", "[v6]" or a bare IPv6 literal into host and port.
void splitHostPort(std::string_view entry, std::string& host, std::string& port) {
  host.assign(entry);
  port.clear();
  if (!entry.empty() && entry.front() == '[') {
    const auto close = entry.find(']');
    if (close == std::string_view::npos) return;
    host.assign(entry.substr(1, close - 1));
    // For "[::1]:8080" the bracket closes at index 4, so the host is "::1" and the port is the
    // text from index 6, "8080".
    if (close + 1 < entry.size() && entry[close + 1] == ':') port.assign(entry.substr(close + 2));
    return;
  }
  const auto colon = entry.rfind(':');
  // Splits only at a sole colon. Several colons mean a bare IPv6 literal, whose last group must
  // not be taken for a port.
  if (colon != std::string_view::npos && entry.find(':') == colon) {
    host.assign(entry.substr(0, colon));
    port.assign(entry.substr(colon + 1));
  }
}

}  // namespace

ProxyEnv proxyEnvFrom(const std::function<const char*(const char*)>& get) {
  // A null from get becomes an empty string, so unset and empty variables look alike to proxyFor.
  auto any = [&](const char* upper, const char* lowerName) {
    const char* v = get(upper);
    if (v && *v) return std::string(v);
    v = get(lowerName);
    return std::string(v ? v : "");
  };
  ProxyEnv env;
  const char* cgi = get("REQUEST_METHOD");
  if (cgi && *cgi) {
    const char* v = get("http_proxy");
    env.httpProxy = v ? v : "";
  } else {
    env.httpProxy = any("HTTP_PROXY", "http_proxy");
  }
  env.httpsProxy = any("HTTPS_PROXY", "https_proxy");
  env.allProxy = any("ALL_PROXY", "all_proxy");
  env.noProxy = any("NO_PROXY", "no_proxy");
  return env;
}

bool noProxyMatches(std::string_view noProxy, std::string_view hostIn, std::string_view port) {
  const std::string host = base::asciiLower(hostIn);
  const auto hostIp = ipOf(host);
  std::size_t pos = 0;
  // The <= lets an empty list or a trailing comma yield one last empty entry, which is skipped.
  // The final entry sets pos to size + 1, which ends the loop.
  while (pos <= noProxy.size()) {
    auto comma = noProxy.find(',', pos);
    if (comma == std::string_view::npos) comma = noProxy.size();
    const std::string entry = base::asciiLower(base::trimBlanks(noProxy.substr(pos, comma - pos)));
    // Advanced before any of the continue statements below, since each of them relies on it to
    // reach the next entry.
    pos = comma + 1;
    if (entry.empty()) continue;
    if (entry == "*") return true;
    if (entry.find('/') != std::string::npos) {
      if (hostIp && inRange(*hostIp, entry)) return true;
      continue;
    }
    // An address entry is compared as an address and then done with, so it never reaches the name
    // suffix test below.
    if (auto ip = ipOf(entry)) {
      if (hostIp && bytesOf(*ip) == bytesOf(*hostIp)) return true;
      continue;
    }
    std::string name, entryPort;
    splitHostPort(entry, name, entryPort);
    if (auto ip = ipOf(name)) {
      if (hostIp && bytesOf(*ip) == bytesOf(*hostIp) && (entryPort.empty() || entryPort == port)) {
        return true;
      }
      continue;
    }
    if (name.rfind("*.", 0) == 0) name.erase(0, 1);
    if (name.empty()) continue;
    if (!name.empty() && name.back() == '.') name.pop_back();
    const bool matchSelf = name.front() != '.';
    // The leading dot keeps matches on label boundaries: "example.com" becomes ".example.com",
    // which covers relay.example.com but not badexample.com. An entry written with the dot has
    // matchSelf false, so example.com itself is not exempt.
    const std::string suffix = matchSelf ? "." + name : name;
    std::string h = host;
    // A fully qualified "relay.example.com." is compared without its final dot.
    if (!h.empty() && h.back() == '.') h.pop_back();
    const bool hit = (h.size() > suffix.size() && h.compare(h.size() - suffix.size(), suffix.size(), suffix) == 0) ||
                     (matchSelf && h == name);
    if (hit && (entryPort.empty() || entryPort == port)) return true;
  }
  return false;
}

bool isLoopbackHost(std::string_view host) {
  const std::string h = base::asciiLower(host);
  if (h == "localhost") return true;
  const auto ip = ipOf(h);
  if (!ip) return false;
  if (ip->is_loopback()) return true;
  return ip->is_v6() && ip->to_v6().is_v4_mapped() &&
         boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, ip->to_v6()).is_loopback();
}

ProxyChoice proxyFromUrl(std::string_view value) {
  ProxyChoice choice;
  // Cleared before any parsing, so a choice returned with an error is never mistaken for a direct
  // connection.
  choice.direct = false;
  std::string text(base::trimBlanks(value));
  auto parsed = boost::urls::parse_absolute_uri(text);
  if (!parsed || parsed->host().empty()) {
    text = "http://" + text;
    parsed = boost::urls::parse_absolute_uri(text);
  }
  if (!parsed || !parsed->has_authority()) {
    choice.error = "invalid proxy address";
    return choice;
  }
  const boost::urls::url_view u = *parsed;
  struct Scheme {
    const char* name;
    ProxyKind kind;
    const char* defaultPort;
  };
  static constexpr Scheme kSchemes[] = {{"http", ProxyKind::http, "80"},
                                        {"https", ProxyKind::https, "443"},
                                        {"socks5", ProxyKind::socks5, "1080"},
                                        {"socks5h", ProxyKind::socks5h, "1080"}};
  const std::string scheme = base::asciiLower(u.scheme());
  const Scheme* known = nullptr;
  for (const auto& s : kSchemes) {
    if (scheme == s.name) known = &s;
  }
  if (!known) {
    choice.error = "unsupported proxy scheme " + scheme + " (http, https, socks5 and socks5h are understood)";
    return choice;
  }
  choice.kind = known->kind;
  switch (u.host_type()) {
    case boost::urls::host_type::name: choice.host = u.host(); break;
    case boost::urls::host_type::ipv4:
    case boost::urls::host_type::ipv6:
      // host_address gives an IPv6 literal without its brackets, as ProxyChoice::host requires.
      choice.host = u.host_address();
      choice.hostIsIp = true;
      break;
    default: break;
  }
  if (choice.host.empty()) {
    choice.error = "invalid proxy address";
    return choice;
  }
  if (u.has_port() && !u.port().empty()) {
    const auto port = portNumber(u.port());
    if (!port) {
      choice.error = "invalid proxy port";
      return choice;
    }
    choice.port = std::to_string(*port);
  } else {
    choice.port = known->defaultPort;
  }
  if (u.has_userinfo()) {
    if (choice.kind == ProxyKind::http || choice.kind == ProxyKind::https) {
      // The user info is percent-decoded before encoding. The colon is present even when the URL
      // has no password.
      choice.authorization = "Basic " + base64(u.user() + ":" + u.password());
    } else {
      choice.user = u.user();
      choice.password = u.password();
      // RFC 1929 carries each in one length byte, the name never empty.
      if (choice.user.empty() || choice.user.size() > 255 || choice.password.size() > 255) {
        choice.error = "SOCKS5 user name must be 1 to 255 bytes and password at most 255 bytes";
        return choice;
      }
    }
  }
  return choice;
}

// The order matters: loopback hosts and NO_PROXY matches return the default, direct choice before
// the proxy URL is parsed, so a malformed proxy value cannot fail those dials.
ProxyChoice proxyFor(const ProxyEnv& env, bool secure, std::string_view host, std::string_view port) {
  if (isLoopbackHost(host)) return {};
  const std::string& own = secure ? env.httpsProxy : env.httpProxy;
  const std::string& value = own.empty() ? env.allProxy : own;
  if (value.empty()) return {};
  if (noProxyMatches(env.noProxy, base::asciiLower(host), port)) return {};
  return proxyFromUrl(value);
}

std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Every started group of three bytes takes four characters, so 4 bytes reserve (4 + 2) / 3 * 4 =
  // 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    // The casts to std::uint8_t matter where char is signed: a byte of 0x80 or more would
    // otherwise sign-extend over the higher bits.
    const std::uint32_t v = (std::uint8_t(bytes[i]) << 16) | (std::uint8_t(bytes[i + 1]) << 8) |
                            std::uint8_t(bytes[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One or two bytes remain here and the missing ones count as zero bits: "M" gives "TQ==" and
  // "Ma" gives "TWE=". Empty input skips both parts and gives an empty string.
  if (i < bytes.size()) {
    std::uint32_t v = std::uint8_t(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= std::uint8_t(bytes[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace verdalo::relay
