// The host page's endpoints: status, QR images, settings, remote switch and quit.
#pragma once

#include "server/http_types.h"

namespace verdalo::server {

class Server;

/// POST /host/quit?k=<token>: 403 "bad token", or 200 and then quit closes exactly once.
HttpResponse serveQuit(Server& s, const HttpRequest& r);
/// /host/status: the status document from one snapshot under mu.
HttpResponse serveStatus(Server& s, const HttpRequest& r);
/// POST /host/settings: stores sens when 0 < sens <= 20.
HttpResponse serveSettings(Server& s, const HttpRequest& r);
/// POST /host/remote: switches remote mode on or off.
HttpResponse serveRemote(Server& s, const HttpRequest& r);
/// /host/qr.png: the QR image of the primary pairing URL.
HttpResponse serveQR(Server& s, const HttpRequest& r);
/// /host/qr_remote.png: the QR image of the remote phone address.
HttpResponse serveRemoteQR(Server& s, const HttpRequest& r);

}  // namespace verdalo::server
