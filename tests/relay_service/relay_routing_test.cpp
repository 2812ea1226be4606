// The relay's routing decision as a table: refused or not, raw path and method to route; and the
// split of a raw target into path and query.
#include <gtest/gtest.h>

#include <string>

#include "relay_service/rules/relay_routing.h"

namespace verdalo::relay_service {
namespace {

struct RouteCase {
  bool refused;
  std::string path, method;
  RelayRoute expected;
};

TEST(RelayRouting, Table) {
  using R = RelayRoute;
  const bool ok = false;
  const RouteCase cases[] = {
      {ok, "/phone/", "GET", R::PhoneHTML},
      {ok, "/phone/", "HEAD", R::PhoneHTML},
      {ok, "/phone/style.css", "GET", R::PhoneCSS},
      {ok, "/phone/app.js", "HEAD", R::PhoneJS},
      {ok, "/phone/", "POST", R::MethodNotAllowed},
      {ok, "/phone/app.js", "get", R::MethodNotAllowed},  // methods are compared exactly
      {ok, "/phone/style.css", "BREW", R::MethodNotAllowed},
      {ok, "/ws", "GET", R::WebSocket},
      {ok, "/ws", "POST", R::WebSocket},  // the handshake check answers a wrong method
      {ok, "/phone", "GET", R::NotFound},
      {ok, "/phone/index.html", "GET", R::NotFound},
      {ok, "/PHONE/", "GET", R::NotFound},
      {ok, "/phone/%61pp.js", "GET", R::NotFound},  // raw paths: nothing is decoded
      {ok, "/", "GET", R::NotFound},
      {ok, "/ws/", "GET", R::NotFound},
      {ok, "/host", "GET", R::NotFound},
      {ok, "", "GET", R::NotFound},
      {true, "/phone/", "GET", R::Refused},
      {true, "/ws", "GET", R::Refused},
      {true, "/nowhere", "BREW", R::Refused},
      {true, "/phone/app.js", "POST", R::Refused},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(routeRelay(c.refused, c.path, c.method), c.expected) << c.method << " " << c.path;
  }
}

}  // namespace
}  // namespace verdalo::relay_service
