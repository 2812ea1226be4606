// Plain request and response helpers.
#include "protocol/http_types.h"

#include <boost/url/pct_string_view.hpp>

namespace verdalo::protocol {

// The body is the message plus one line break; nosniff keeps a browser from treating the text as
// another type.
HttpResponse textError(unsigned status, const std::string& message) {
  HttpResponse r;
  r.status = status;
  r.headers = {{"Content-Type", "text/plain; charset=utf-8"}, {"X-Content-Type-Options", "nosniff"}};
  r.body = message + "\n";
  return r;
}

// The status stays at the record's default of 200.
HttpResponse fileAnswer(const std::string& body, const char* contentType, bool noStore) {
  HttpResponse r;
  if (noStore) r.headers.emplace_back("Cache-Control", "no-store");
  r.headers.emplace_back("Content-Type", contentType);
  r.body = body;
  return r;
}

std::string firstQueryValue(const std::string& query, const std::string& name) {
  // Pairs are split at '&'; a pair whose escapes are malformed is skipped, the rest still count.
  boost::urls::encoding_opts opts;
  // A '+' decodes to a space, so "a+b" reads as "a b"; a literal plus must arrive as "%2B".
  opts.space_as_plus = true;
  std::string_view rest = query;
  while (!rest.empty()) {
    auto amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    auto eq = pair.find('=');
    // Escapes are checked here without throwing, so both results must be tested before decoding. A
    // pair without '=' is all key, with an empty value.
    auto key = boost::urls::make_pct_string_view(pair.substr(0, eq));
    auto value = boost::urls::make_pct_string_view(
        eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
    if (!key || !value) continue;
    // Names are compared after decoding; for "a", the query "a=%zz&a=2&a=3" gives "2".
    if (key->decode(opts) == name) return value->decode(opts);
  }
  return {};
}

}  // namespace verdalo::protocol
