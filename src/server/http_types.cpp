// Plain request and response helpers.
#include "server/http_types.h"

#include <boost/url/parse_query.hpp>

namespace verdalo::server {

HttpResponse textError(unsigned status, const std::string& message) {
  HttpResponse r;
  r.status = status;
  // The nosniff header keeps a browser from treating the message text as another type such as
  // HTML.
  r.headers = {{"Content-Type", "text/plain; charset=utf-8"}, {"X-Content-Type-Options", "nosniff"}};
  r.body = message + "\n";
  return r;
}

// A malformed query, a missing name and a name without a value all give an empty string.
std::string firstQueryValue(const std::string& query, const std::string& name) {
  auto params = boost::urls::parse_query(query);
  if (!params) return {};
  boost::urls::encoding_opts opts;
  // With this, "a+b" decodes to "a b".
  opts.space_as_plus = true;
  for (auto p : *params) {
    if (p.key.decode(opts) == name) return p.has_value ? p.value.decode(opts) : std::string();
  }
  return {};
}

}  // namespace verdalo::server
