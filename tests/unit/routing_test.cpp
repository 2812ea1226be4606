// The routing decision as a table: path, method, peer, Host and Origin to route.
#include <gtest/gtest.h>

#include "protocol/routing.h"

using namespace verdalo::protocol;

namespace {

// Drives route() through a table and runs each row twice, first with the owner secret and then
// without it, so one expected route covers both outcomes. Host paths depend on the peer, the Host
// header and, for POST, the Origin, while the phone paths answer whatever those say. Refusals show
// up as NotFound, the same result as an unknown path. A second test covers the address check that
// tells loopback peers from others.
struct RouteCase {
  std::string path, method;
  // Set directly by the row and not worked out from an address, so route() is tested apart from
  // isLoopbackAddress.
  bool loopback;
  // An empty optional means the header was not sent, which differs from an empty string; the host
  // status rows cover both for Host, and both are refused.
  std::optional<std::string> host, origin;
  Route expected;
};

TEST(Routing, Table) {
  using R = Route;
  const std::string lh = "127.0.0.1:5000";
  const std::optional<std::string> none;
  const RouteCase cases[] = {
      {"/", "GET", false, "192.168.1.2:5000", none, R::PhoneHTML},
      {"/", "BREW", false, none, none, R::PhoneHTML},
      {"/style.css", "GET", false, "x", none, R::PhoneCSS},
      {"/app.js", "POST", false, "x", none, R::PhoneJS},
      {"/ws", "GET", false, "x", "http://evil.example", R::WebSocket},
      {"/input", "GET", false, "192.168.1.2:5000", none, R::PhoneInput},
      {"/input/", "GET", true, lh, none, R::NotFound},
      {"/index.html", "GET", true, lh, none, R::NotFound},
      {"/host", "GET", true, lh, none, R::HostHTML},
      {"/host", "POST", true, lh, none, R::HostHTML},
      {"/host", "GET", false, lh, none, R::NotFound},
      {"/host/", "GET", true, lh, none, R::NotFound},
      {"/HOST", "GET", true, lh, none, R::NotFound},
      {"/hostfoo", "GET", true, lh, none, R::NotFound},
      {"/host/quit", "POST", true, lh, none, R::HostQuit},
      {"/host/quit", "GET", true, lh, none, R::NotFound},
      {"/host/quit", "post", true, lh, none, R::NotFound},
      {"/host/quit", "POST", false, lh, none, R::NotFound},
      {"/host/qr.png", "GET", true, lh, none, R::HostQR},
      {"/host/qr.png", "POST", true, lh, none, R::HostQR},
      {"/host/remote", "POST", true, lh, none, R::HostRemote},
      {"/host/remote", "GET", true, lh, none, R::NotFound},
      {"/host/status", "GET", true, lh, none, R::HostStatus},
      {"/host/status", "POST", true, lh, none, R::HostStatus},
      {"/host/settings", "POST", true, lh, none, R::HostSettings},
      {"/host/settings", "GET", true, lh, none, R::NotFound},
      {"/host/qr_remote.png", "GET", true, lh, none, R::HostRemoteQR},
      // The Host header must name this PC.
      {"/host", "GET", true, "localhost:5000", none, R::HostHTML},
      {"/host", "GET", true, "LOCALHOST", none, R::HostHTML},
      {"/host", "GET", true, "127.0.0.1", none, R::HostHTML},
      {"/host", "GET", true, "[::1]:5000", none, R::HostHTML},
      {"/host", "GET", true, "[::1]", none, R::HostHTML},
      {"/host/status", "GET", true, "evil.example", none, R::NotFound},
      {"/host/status", "GET", true, "127.0.0.1.evil.example", none, R::NotFound},
      {"/host/status", "GET", true, "127.0.0.1:5000x", none, R::NotFound},
      {"/host/status", "GET", true, "127.0.0.2", none, R::NotFound},
      {"/host/status", "GET", true, none, none, R::NotFound},
      {"/host/status", "GET", true, "", none, R::NotFound},
      // A POST from another site's page is refused; the host page's own origin is not.
      {"/host/settings", "POST", true, lh, "http://evil.example", R::NotFound},
      {"/host/settings", "POST", true, lh, "null", R::NotFound},
      {"/host/quit", "POST", true, lh, "http://127.0.0.1:6000", R::NotFound},
      {"/host/quit", "POST", true, lh, "http://127.0.0.1:5000", R::HostQuit},
      {"/host/remote", "POST", true, "localhost:5000", "http://localhost:5000", R::HostRemote},
      {"/host/status", "GET", true, lh, "http://evil.example", R::HostStatus},
  };
  for (const auto& c : cases) {
    RouteRequest r{c.path, c.method, c.loopback};
    // Headers the row leaves out are not assigned, so the request keeps its own default for an
    // absent header.
    if (c.host) r.host = *c.host;
    if (c.origin) r.origin = *c.origin;
    // The first pass grants the secret, so a NotFound here must come from the path, method, peer,
    // Host or Origin.
    r.ownerSecretGiven = true;
    EXPECT_EQ(route(r), c.expected) << c.method << " " << c.path << " host=" << c.host.value_or("-")
                                    << " origin=" << c.origin.value_or("-");
    // Without the owner secret no host path is answered; public paths do not ask for it.
    r.ownerSecretGiven = false;
    // Defined by exclusion: whatever is not one of the five public routes counts as a host route.
    // Rows that already expect NotFound fall in too, which does no harm because their expected
    // result stays NotFound. A new public route must be added to this list, or its rows will fail
    // in the second pass.
    const bool hostRoute = c.expected != Route::PhoneHTML && c.expected != Route::PhoneCSS &&
                           c.expected != Route::PhoneJS && c.expected != Route::WebSocket &&
                           c.expected != Route::PhoneInput;
    EXPECT_EQ(route(r), hostRoute ? Route::NotFound : c.expected) << "without the secret: " << c.method << " " << c.path;
  }
}

TEST(Routing, LoopbackPeers) {
  const std::pair<std::string, bool> cases[] = {
      {"127.0.0.1", true},  {"127.8.9.10", true}, {"::1", true},         {"::ffff:127.0.0.1", true},
      {"10.0.0.1", false},  {"::2", false},       {"::ffff:10.0.0.1", false}, {"", false},
      {"localhost", false}, {"127.0.0.1:80", false},
  };
  for (const auto& [addr, loop] : cases) EXPECT_EQ(isLoopbackAddress(addr), loop) << addr;
}

}  // namespace
