// The host page's endpoints: status, QR images, settings, remote switch and quit.
#pragma once

#include "protocol/http_types.h"

namespace verdalo::server {

class Server;

/// POST /host/quit?k=<token>: 403 "bad token", or 200 and then quit closes exactly once.
protocol::HttpResponse serveQuit(Server& s, const protocol::HttpRequest& r);
/// /host/status: the status document from one snapshot under mu.
protocol::HttpResponse serveStatus(Server& s, const protocol::HttpRequest& r);
/// POST /host/settings: stores sens when 0 < sens <= 20.
protocol::HttpResponse serveSettings(Server& s, const protocol::HttpRequest& r);
/// POST /host/remote: switches remote mode on or off.
protocol::HttpResponse serveRemote(Server& s, const protocol::HttpRequest& r);
/// /host/qr.png: the QR image of the primary pairing URL.
protocol::HttpResponse serveQR(Server& s, const protocol::HttpRequest& r);
/// POST /host/revoke: a new pairing token and room code at once; every phone is dropped.
protocol::HttpResponse serveRevoke(Server& s, const protocol::HttpRequest& r);
/// /input?k=<token>: whether input reaches the desktop and why not, for the paired phone page;
/// 403 "bad token" for anyone else.
protocol::HttpResponse serveInput(Server& s, const protocol::HttpRequest& r);
/// /host/qr_remote.png: the QR image of the remote phone address.
protocol::HttpResponse serveRemoteQR(Server& s, const protocol::HttpRequest& r);

}  // namespace verdalo::server
