// Headers that keep the program's pages out of other sites' frames.
#include "server/page_headers.h"

namespace verdalo::server {

void addNoFramingHeaders(protocol::HttpResponse& answer, const char* policy) {
  answer.headers.emplace_back("X-Frame-Options", "DENY");
  answer.headers.emplace_back("Content-Security-Policy", policy);
}

}  // namespace verdalo::server
