// The answers to requests that are refused before any handler sees them: a request Beast could
// not read, a WebSocket handshake that fails the checks, and a method a path is not served for.
#pragma once

#include <optional>

#include <boost/system/error_code.hpp>

#include "protocol/http_types.h"
#include "protocol/ws_handshake.h"
#include "transport/http_exchange.h"

namespace verdalo::transport {

/// The answer to a request that could not be read: 413 past the body limit, 431 past the header
/// limit, 400 when malformed. None when the peer went away, fell silent or closed: the
/// connection is then closed without an answer.
std::optional<protocol::HttpResponse> unreadableRequestAnswer(const boost::system::error_code& ec);

/// The fields of a request that the WebSocket handshake check reads.
protocol::HandshakeFields handshakeFieldsOf(const Request& request);

/// The answer to a handshake that the check refused with status (400 or 405): the status's
/// standard text, and "Sec-Websocket-Version: 13".
protocol::HttpResponse handshakeRefusal(unsigned status);

/// The answer to a method a path is not served for: 405 "Method Not Allowed" with
/// "Allow: GET, HEAD", the methods every file and document here is served for.
protocol::HttpResponse methodNotAllowed();

}  // namespace verdalo::transport
