// The relay's routing table.
#include "relay_service/rules/relay_routing.h"

namespace verdalo::relay_service {

namespace {

// Pairs each phone file's path with its route; routeRelay scans the pairs in order after its
// refusal and "/ws" checks, and the first equal path decides.
struct FileRow {
  std::string_view path;
  RelayRoute route;
};

/// The phone page's files under "/phone/".
constexpr FileRow kFileRows[] = {
    {"/phone/", RelayRoute::PhoneHTML},
    {"/phone/style.css", RelayRoute::PhoneCSS},
    {"/phone/app.js", RelayRoute::PhoneJS},
};

}  // namespace

RelayRoute routeRelay(bool refused, std::string_view path, std::string_view method) {
  if (refused) return RelayRoute::Refused;
  if (path == "/ws") return RelayRoute::WebSocket;
  for (const auto& row : kFileRows) {
    if (path != row.path) continue;
    // The method counts only once a path has matched: POST to "/phone/" gives MethodNotAllowed,
    // POST to "/nope" gives NotFound.
    if (method != "GET" && method != "HEAD") return RelayRoute::MethodNotAllowed;
    return row.route;
  }
  return RelayRoute::NotFound;
}

}  // namespace verdalo::relay_service
