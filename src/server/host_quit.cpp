// The quit endpoint.
#include "pairing/credentials.h"
#include "server/host_endpoints.h"
#include "server/server.h"

namespace verdalo::server {

using protocol::firstQueryValue;
using pairing::constantTimeEquals;
using protocol::HttpRequest;
using protocol::HttpResponse;
using protocol::textError;

HttpResponse serveQuit(Server& s, const HttpRequest& r) {
  if (!constantTimeEquals(firstQueryValue(r.query, "k"), s.Token())) {
    return textError(403, "bad token");
  }
  HttpResponse ok;
  // The answer goes out first; closing quit then starts the shutdown (once, however many ask).
  ok.after = [&s] { s.quit.Close(); };
  return ok;
}

}  // namespace verdalo::server
