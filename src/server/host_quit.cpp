// The quit endpoint.
#include "server/credentials.h"
#include "server/host_endpoints.h"
#include "server/server.h"

namespace verdalo::server {

HttpResponse serveQuit(Server& s, const HttpRequest& r) {
  if (!constantTimeEquals(firstQueryValue(r.query, "k"), s.token)) {
    return textError(403, "bad token");
  }
  HttpResponse ok;
  // The answer goes out first; closing quit then starts the shutdown (once, however many ask).
  ok.after = [&s] { s.quit.Close(); };
  return ok;
}

}  // namespace verdalo::server
