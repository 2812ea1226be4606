#include "protocol/request_target.h"

#include <boost/url/parse.hpp>

namespace verdalo::protocol {

std::optional<RequestTarget> parseRequestTarget(std::string_view target) {
  RequestTarget t;
  const auto q = target.find('?');
  if (q != std::string_view::npos) {
    t.query = std::string(target.substr(q + 1));
    target = target.substr(0, q);
  }
  if (target.starts_with("/")) {
    auto u = boost::urls::parse_origin_form(target);
    if (!u) return std::nullopt;
    t.path = u->path();
    return t;
  }
  auto u = boost::urls::parse_absolute_uri(target);
  if (!u) return std::nullopt;
  t.path = u->path();
  t.authority = std::string(u->encoded_host_and_port());
  return t;
}

}  // namespace verdalo::protocol
