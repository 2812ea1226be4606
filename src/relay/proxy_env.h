// Which proxy, if any, carries a relay link: the usual environment convention, as pure
// functions of the variables' values, and the proxy URL forms the dialler understands.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace verdalo::relay {

/// The proxy variables as found: for each, the upper-case name first, then the lower-case one.
struct ProxyEnv {
  std::string httpProxy;   ///< HTTP_PROXY / http_proxy: for ws:// addresses
  std::string httpsProxy;  ///< HTTPS_PROXY / https_proxy: for wss:// addresses
  std::string allProxy;    ///< ALL_PROXY / all_proxy: for either scheme when its own is unset
  std::string noProxy;     ///< NO_PROXY / no_proxy: hosts reached directly

  /// Whether any variable names a proxy; NO_PROXY alone names none.
  bool namesAProxy() const { return !httpProxy.empty() || !httpsProxy.empty() || !allProxy.empty(); }
};

/// Reads the proxy variables through `get` (a getenv); a set but empty upper-case variable
/// gives way to the lower-case one. Under CGI (REQUEST_METHOD set) HTTP_PROXY is not trusted,
/// since a request header can set it there; http_proxy still is.
ProxyEnv proxyEnvFrom(const std::function<const char*(const char*)>& get);

/// How the dialler speaks to a proxy.
enum class ProxyKind {
  http,     ///< HTTP CONNECT in the clear
  https,    ///< TLS to the proxy itself (checked like the relay's), then HTTP CONNECT
  socks5,   ///< SOCKS5, the relay's name resolved here and sent as an address
  socks5h,  ///< SOCKS5, the relay's name sent to the proxy, which resolves it
};

/// The proxy to use for one relay address.
struct ProxyChoice {
  bool direct = true;                ///< no proxy: connect straight to the relay
  ProxyKind kind = ProxyKind::http;  ///< the proxy's protocol
  std::string host;                  ///< proxy host (IPv6 without brackets)
  std::string port;                  ///< proxy port, decimal (the scheme's default when the URL names none)
  bool hostIsIp = false;             ///< host is an IPv4 or IPv6 literal
  std::string authorization;         ///< http/https: "Basic ..." from the URL's user info, or empty
  std::string user;                  ///< socks5/socks5h: user name (percent-decoded), or empty
  std::string password;              ///< socks5/socks5h: password (percent-decoded)
  std::string error;                 ///< set when the proxy setting cannot be used; the dial fails
};

/// Reads one proxy URL as curl does: http:// (port 80 when none is written), https:// (443),
/// socks5:// and socks5h:// (1080); a value without a scheme is taken as http://. User info
/// gives the credentials. Anything else (socks4://, a bad port, no host) is an error that says
/// why and never repeats the credentials.
ProxyChoice proxyFromUrl(std::string_view value);

/// Whether the host is "localhost" or a loopback address (IPv4-mapped included): never proxied.
bool isLoopbackHost(std::string_view host);

/// Picks the proxy for a relay host and port: none for localhost and loopback addresses or
/// when NO_PROXY matches, else the variable for the scheme, else ALL_PROXY, read by
/// proxyFromUrl.
ProxyChoice proxyFor(const ProxyEnv& env, bool secure, std::string_view host, std::string_view port);

/// Whether a NO_PROXY list exempts host:port: "*" exempts all; each comma-separated entry is
/// an IP address, a CIDR range, a host name (which also covers its subdomains), or a domain
/// suffix written ".example.com" or "*.example.com" (subdomains only); an entry with ":port"
/// only matches that port. Names are compared without regard to letter case.
bool noProxyMatches(std::string_view noProxy, std::string_view host, std::string_view port);

/// Standard Base64 with padding.
std::string base64(std::string_view bytes);

}  // namespace verdalo::relay
