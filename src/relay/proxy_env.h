// Which HTTP proxy, if any, carries a relay link: the usual environment convention, as pure
// functions of the variables' values.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace verdalo::relay {

/// The proxy variables as found: for each, the upper-case name first, then the lower-case one.
struct ProxyEnv {
  std::string httpProxy;   ///< HTTP_PROXY / http_proxy: for ws:// addresses
  std::string httpsProxy;  ///< HTTPS_PROXY / https_proxy: for wss:// addresses
  std::string noProxy;     ///< NO_PROXY / no_proxy: hosts reached directly
};

/// Reads the proxy variables through `get` (a getenv); a set but empty upper-case variable
/// gives way to the lower-case one. Under CGI (REQUEST_METHOD set) HTTP_PROXY is not trusted,
/// since a request header can set it there; http_proxy still is.
ProxyEnv proxyEnvFrom(const std::function<const char*(const char*)>& get);

/// The proxy to use for one relay address.
struct ProxyChoice {
  bool direct = true;         ///< no proxy: connect straight to the relay
  std::string host;           ///< proxy host (IPv6 without brackets)
  std::string port;           ///< proxy port, decimal (80 when the proxy URL names none)
  std::string authorization;  ///< "Basic ..." from the proxy URL's user info, or empty
  std::string error;          ///< set when the proxy setting cannot be used; the dial fails
};

/// Picks the proxy for a relay host and port: none for localhost and loopback addresses or
/// when NO_PROXY matches, else the variable for the scheme (an http:// proxy; a value
/// without a scheme is taken as http://).
ProxyChoice proxyFor(const ProxyEnv& env, bool secure, std::string_view host, std::string_view port);

/// Whether a NO_PROXY list exempts host:port: "*" exempts all; each comma-separated entry is
/// an IP address, a CIDR range, a host name (which also covers its subdomains), or a domain
/// suffix written ".example.com" or "*.example.com" (subdomains only); an entry with ":port"
/// only matches that port. Names are compared without regard to letter case.
bool noProxyMatches(std::string_view noProxy, std::string_view host, std::string_view port);

/// Standard Base64 with padding.
std::string base64(std::string_view bytes);

}  // namespace verdalo::relay
