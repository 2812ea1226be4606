// The host page's status, QR, settings and remote endpoints.
#include "server/host_endpoints.h"

#include "protocol/host_body.h"
#include "pairing/png_writer.h"
#include "pairing/qr_code.h"
#include "server/server.h"
#include "protocol/status_document.h"

namespace verdalo::server {

using pairing::encodeQr;
using pairing::renderQrPng;
using protocol::statusDocument;
using protocol::parseSettingsBody;
using protocol::parseRemoteBody;
using protocol::BodyError;
using protocol::validSens;
using protocol::HttpRequest;
using protocol::HttpResponse;
using protocol::textError;

namespace {

// Both QR endpoints end here and differ only in the text they pass. A text that encodeQr cannot
// turn into a grid gets a plain 500 and no image.
HttpResponse qrAnswer(const std::string& text) {
  auto grid = encodeQr(text);
  if (!grid) return textError(500, "qr error");
  HttpResponse r;
  // The image carries a pairing URL that a revoke makes out of date, so no cache may keep it and
  // show the old code later.
  r.headers = {{"Content-Type", "image/png"}, {"Cache-Control", "no-store"}};
  r.body = renderQrPng(*grid);
  return r;
}

}  // namespace

HttpResponse serveStatus(Server& s, const HttpRequest&) {
  HttpResponse r;
  r.headers = {{"Content-Type", "application/json"}};
  r.body = statusDocument(s.statusSnapshot());
  return r;
}

HttpResponse serveSettings(Server& s, const HttpRequest& r) {
  // Both checks come before the setter, so a refused request leaves the stored sensitivity as it
  // was.
  auto body = parseSettingsBody(r.body);
  if (body.error != BodyError::None) return textError(400, "bad json");
  if (!validSens(body.sens)) return textError(400, "bad sens");
  s.setSensitivity(body.sens);
  return {};
}

HttpResponse serveRemote(Server& s, const HttpRequest& r) {
  auto body = parseRemoteBody(r.body);
  if (body.error != BodyError::None) return textError(400, "bad json");
  // Sets the state the body names instead of flipping the current one, so a repeated request asks
  // for the same state again.
  s.SetRemote(body.enabled);
  return {};
}

HttpResponse serveRevoke(Server& s, const HttpRequest&) {
  s.Revoke();
  return {};
}

// The URL is asked for on each request, so an image fetched after a revoke is drawn from the URL
// of that moment.
HttpResponse serveQR(Server& s, const HttpRequest&) { return qrAnswer(s.LANURL()); }

HttpResponse serveRemoteQR(Server& s, const HttpRequest&) { return qrAnswer(s.RemoteURL()); }

}  // namespace verdalo::server
