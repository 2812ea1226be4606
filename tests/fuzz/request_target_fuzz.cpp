// libFuzzer entry point: request-target splitting, query values and the routing decision never
// crash, decide the same way twice, and never route a host path to a caller that may not have it.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/fuzz_input.h"
#include "protocol/http_types.h"
#include "protocol/request_target.h"
#include "protocol/routing.h"

using namespace verdalo::protocol;
using verdalo::fuzz::optionalField;
using verdalo::fuzz::splitFields;

namespace {

bool isHostRoute(Route r) {
  return r != Route::NotFound && r != Route::PhoneHTML && r != Route::PhoneCSS && r != Route::PhoneJS &&
         r != Route::WebSocket && r != Route::PhoneInput;
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t flags = data[0];
  // Fields: target, method, Host, Origin.
  const auto f = splitFields(verdalo::fuzz::asText(data + 1, size - 1), 4);
  const std::string_view target = f[0];

  const auto t1 = parseRequestTarget(target);
  const auto t2 = parseRequestTarget(target);
  if (t1.has_value() != t2.has_value()) std::abort();
  if (!t1) return 0;
  if (t1->path != t2->path || t1->query != t2->query || t1->authority != t2->authority) std::abort();
  // The query is the raw text after the first '?'; an origin-form target has no authority.
  const auto q = target.find('?');
  if (t1->query != (q == std::string_view::npos ? std::string_view() : target.substr(q + 1))) std::abort();
  if (target.starts_with("/") && t1->authority) std::abort();

  const std::string k = firstQueryValue(t1->query, "k");
  if (k != firstQueryValue(t1->query, "k")) std::abort();
  if (t1->query.find('=') == std::string::npos && !k.empty()) std::abort();

  const std::string_view methods[] = {"GET", "POST", "post", "HEAD", f[1]};
  const std::string_view method = methods[flags % 5];
  RouteRequest rr{t1->path, method, (flags & 0x08) != 0,
                  t1->authority ? std::optional<std::string_view>(*t1->authority) : optionalField(f[2]),
                  optionalField(f[3])};
  const Route r = route(rr);
  if (r != route(rr)) std::abort();
  if (isHostRoute(r)) {
    // Host routes only for a host path, from this PC, under a Host naming this PC, and a POST
    // only from this page's own origin.
    if (!isHostPath(rr.path) || !rr.peerIsLoopback || !rr.host || !isLoopbackHost(*rr.host)) std::abort();
    if (method == "POST" && rr.origin && !iequals(*rr.origin, "http://" + std::string(*rr.host))) std::abort();
    if ((r == Route::HostQuit || r == Route::HostRemote || r == Route::HostSettings) && method != "POST") {
      std::abort();
    }
  }
  // The public rows do not depend on who asks.
  RouteRequest other = rr;
  other.peerIsLoopback = !rr.peerIsLoopback;
  other.host = std::nullopt;
  if (!isHostRoute(r) && r != Route::NotFound && route(other) != r) std::abort();
  return 0;
}
