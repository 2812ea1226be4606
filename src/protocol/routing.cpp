// The routing table: public files and the control channel for anyone, host paths for this PC only.
#include "protocol/routing.h"

#include <boost/asio/ip/address.hpp>

#include <algorithm>

#include "base/ascii.h"

namespace verdalo::protocol {

namespace {

struct HostRow {
  std::string_view path;
  bool postOnly;
  Route route;
};

/// The host rows, tested in this order after the loopback checks.
constexpr HostRow kHostRows[] = {
    {"/host", false, Route::HostHTML},
    {"/host/quit", true, Route::HostQuit},
    {"/host/qr.png", false, Route::HostQR},
    {"/host/remote", true, Route::HostRemote},
    {"/host/status", false, Route::HostStatus},
    {"/host/settings", true, Route::HostSettings},
    {"/host/qr_remote.png", false, Route::HostRemoteQR},
    {"/host/revoke", true, Route::HostRevoke},
};

/// A cross-site POST: an Origin that is not this page's own origin ("http://" + Host).
bool foreignOrigin(const RouteRequest& r) {
  if (!r.origin) return false;
  if (!r.host) return true;
  return !base::equalsIgnoringAsciiCase(*r.origin, "http://" + std::string(*r.host));
}

}  // namespace

bool isHostPath(std::string_view path) { return path.starts_with("/host"); }

bool isLoopbackAddress(std::string_view address) {
  boost::system::error_code ec;
  auto addr = boost::asio::ip::make_address(std::string(address), ec);
  if (ec) return false;
  if (addr.is_v4()) return addr.to_v4().is_loopback();
  auto v6 = addr.to_v6();
  if (v6.is_v4_mapped()) {
    return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, v6).is_loopback();
  }
  return v6.is_loopback();
}

bool isLoopbackHost(std::string_view host) {
  std::string_view name = host;
  if (host.starts_with("[")) {
    auto close = host.find(']');
    if (close == std::string_view::npos) return false;
    name = host.substr(0, close + 1);
    std::string_view rest = host.substr(close + 1);
    if (!rest.empty() && !rest.starts_with(":")) return false;
    host = rest.empty() ? std::string_view() : rest;
  } else {
    auto colon = host.find(':');
    name = host.substr(0, colon);
    host = colon == std::string_view::npos ? std::string_view() : host.substr(colon);
  }
  // What remains is empty or ":<digits>".
  if (!host.empty()) {
    std::string_view port = host.substr(1);
    if (port.empty() || port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return false;
    }
  }
  return name == "127.0.0.1" || base::equalsIgnoringAsciiCase(name, "localhost") || name == "[::1]";
}

Route route(const RouteRequest& r) {
  if (r.path == "/") return Route::PhoneHTML;
  if (r.path == "/style.css") return Route::PhoneCSS;
  if (r.path == "/app.js") return Route::PhoneJS;
  if (r.path == "/ws") return Route::WebSocket;
  if (r.path == "/input") return Route::PhoneInput;
  if (!isHostPath(r.path) || !r.peerIsLoopback) return Route::NotFound;
  if (!r.host || !isLoopbackHost(*r.host)) return Route::NotFound;
  // Another account on this PC shares loopback; only the owner was shown the secret.
  if (!r.ownerSecretGiven) return Route::NotFound;
  // A POST from another site's page is refused on every host path, not only the POST rows.
  if (r.method == "POST" && foreignOrigin(r)) return Route::NotFound;
  for (const auto& row : kHostRows) {
    if (r.path != row.path) continue;
    if (row.postOnly && r.method != "POST") return Route::NotFound;
    return row.route;
  }
  return Route::NotFound;
}

}  // namespace verdalo::protocol
