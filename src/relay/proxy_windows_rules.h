// What Windows' proxy settings for the current user mean for one relay address, as pure
// functions: the per-scheme proxy list and the bypass list as Internet Settings keep them.
#pragma once

#include <string>
#include <string_view>

#include "relay/proxy_env.h"

namespace verdalo::relay {

/// Windows' proxy settings for the current user (Internet Settings), as UTF-8.
struct WindowsProxySettings {
  bool autoDetect = false;    ///< "Automatically detect settings" (WPAD)
  std::string autoConfigUrl;  ///< "Use setup script": the PAC file's address, or empty
  std::string proxy;          ///< "host:port", or per scheme "http=host:port;https=host:port;socks=host:port"
  std::string bypass;         ///< ';'-separated host patterns with '*', and "<local>"
};

/// The proxy URL that a proxy list names for a ws:// (http) or wss:// (https) relay, empty for
/// none. Entries are separated by ';' or white space; "scheme=server" names the server for one
/// scheme (http, https, ftp, socks), a bare server serves every scheme. Without an entry for
/// the scheme, a socks= entry serves it, as in Windows. A server without "scheme://" is an
/// http:// proxy, or socks4:// from a socks= entry.
std::string windowsProxyUrl(std::string_view proxyList, bool secure);

/// Whether a bypass list exempts host:port. Entries are separated by ';', ',' or white space;
/// "<local>" exempts names without a dot; any other entry is a host pattern where '*' stands
/// for any run of characters, compared without regard to letter case, optionally after
/// "scheme://" and with ":port" (then only that port matches). "<-loopback>" changes nothing:
/// loopback is never proxied.
bool windowsBypassMatches(std::string_view bypass, std::string_view host, std::string_view port);

/// The fixed proxy that the settings name for a relay host and port: none for loopback or a
/// host on the bypass list or a scheme the list leaves out; else the server read by
/// proxyFromUrl. Automatic configuration is not looked at here.
ProxyChoice windowsFixedProxyFor(const WindowsProxySettings& settings, bool secure, std::string_view host,
                                 std::string_view port);

}  // namespace verdalo::relay
