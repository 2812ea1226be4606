// The endpoints that ask for the pairing token: quit, and the phone page's input state.
#include "pairing/credentials.h"
#include "server/host_endpoints.h"
#include "protocol/json_string.h"
#include "protocol/status_document.h"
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

HttpResponse serveInput(Server& s, const HttpRequest& r) {
  if (!constantTimeEquals(firstQueryValue(r.query, "k"), s.Token())) {
    return textError(403, "bad token");
  }
  const protocol::StatusSnapshot snap = s.statusSnapshot();
  HttpResponse ok;
  ok.headers = {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}};
  ok.body = std::string("{\"ok\":") + (snap.inputOk ? "true" : "false") + ",\"reason\":";
  protocol::appendJsonString(ok.body, snap.inputReason);
  ok.body += "}\n";
  return ok;
}

}  // namespace verdalo::server
