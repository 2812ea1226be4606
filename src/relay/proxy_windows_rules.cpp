// Windows' proxy list and bypass list.
#include "relay/proxy_windows_rules.h"

#include <boost/asio/ip/address.hpp>

#include <vector>

#include "base/ascii.h"

namespace verdalo::relay {

namespace {

/// The non-empty pieces of s between any of the separators.
std::vector<std::string_view> pieces(std::string_view s, std::string_view separators) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  while (pos < s.size()) {
    const auto end = s.find_first_of(separators, pos);
    const auto piece = s.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    if (!piece.empty()) out.push_back(piece);
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  return out;
}

/// Whether text matches pattern, '*' standing for any run of characters (both lower case).
bool globMatches(std::string_view pattern, std::string_view text) {
  // Greedy scan with one point to return to: star is the last '*' seen, resume the text position
  // where its run ends. "*.lan" against "a.lan.lan" uses up the pattern at the first ".lan", then
  // the run is lengthened until the second one fits.
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // Going back to the last star is enough, since a longer run for an earlier one could match
      // nothing more.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool isIpLiteral(std::string_view host) {
  boost::system::error_code ec;
  boost::asio::ip::make_address(std::string(host), ec);
  return !ec;
}

}  // namespace

std::string windowsProxyUrl(std::string_view proxyList, bool secure) {
  const std::string wanted = secure ? "https" : "http";
  std::string forAll, forScheme, socks;
  for (const auto entry : pieces(proxyList, "; \t\r\n")) {
    const auto eq = entry.find('=');
    if (eq == std::string_view::npos) {
      // The first bare server wins, as does the first one for a scheme; later duplicates are
      // ignored.
      if (forAll.empty()) forAll = entry;
      continue;
    }
    const std::string scheme = base::asciiLower(entry.substr(0, eq));
    const auto server = entry.substr(eq + 1);
    // An empty "https=" leaves its scheme unset, so the fallbacks below still apply.
    if (server.empty()) continue;
    if (scheme == wanted && forScheme.empty()) forScheme = server;
    if (scheme == "socks" && socks.empty()) socks = server;
  }
  auto withScheme = [](const std::string& server, const char* scheme) {
    return server.find("://") == std::string::npos ? std::string(scheme) + "://" + server : server;
  };
  if (!forScheme.empty()) return withScheme(forScheme, "http");
  if (!forAll.empty()) return withScheme(forAll, "http");
  if (!socks.empty()) return withScheme(socks, "socks4");
  return {};
}

bool windowsBypassMatches(std::string_view bypass, std::string_view hostIn, std::string_view port) {
  std::string host = base::asciiLower(hostIn);
  // A fully qualified "pc.lan." has to match the pattern "pc.lan".
  if (!host.empty() && host.back() == '.') host.pop_back();
  for (const auto raw : pieces(bypass, ";, \t\r\n")) {
    std::string entry = base::asciiLower(raw);
    if (entry == "<local>") {
      // An IPv6 literal such as "::1" has no dot either, so parsing is what keeps it from counting
      // as a local name.
      if (host.find('.') == std::string::npos && !isIpLiteral(host)) return true;
      continue;
    }
    if (entry.front() == '<') continue;  // "<-loopback>" and other markers
    if (const auto scheme = entry.find("://"); scheme != std::string::npos) entry.erase(0, scheme + 3);
    std::string pattern = entry, entryPort;
    // Brackets part an IPv6 address from its port: "[fe80::1]:443" gives the pattern "fe80::1" and
    // the port "443". An entry without the closing bracket is skipped.
    if (!entry.empty() && entry.front() == '[') {
      const auto close = entry.find(']');
      if (close == std::string::npos) continue;
      pattern = entry.substr(1, close - 1);
      if (close + 1 < entry.size() && entry[close + 1] == ':') entryPort = entry.substr(close + 2);
    } else if (const auto colon = entry.rfind(':');
               colon != std::string::npos && entry.find(':') == colon) {
      // Reached with exactly one colon, so an IPv6 address without brackets stays whole as the
      // pattern.
      pattern = entry.substr(0, colon);
      entryPort = entry.substr(colon + 1);
    }
    if (pattern.empty()) continue;
    // Ports are compared as text, so "080" does not match "80".
    if (globMatches(pattern, host) && (entryPort.empty() || entryPort == port)) return true;
  }
  return false;
}

ProxyChoice windowsFixedProxyFor(const WindowsProxySettings& settings, bool secure, std::string_view host,
                                 std::string_view port) {
  // Tested before either list is read, so no setting can send loopback through the proxy.
  if (isLoopbackHost(host)) return {};
  if (windowsBypassMatches(settings.bypass, host, port)) return {};
  const std::string url = windowsProxyUrl(settings.proxy, secure);
  if (url.empty()) return {};
  return proxyFromUrl(url);
}

}  // namespace verdalo::relay
