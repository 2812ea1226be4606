// The phone control channel at /ws: token check, upgrade, one current phone, keep-alive.
// Includes Beast: keep this header out of widely included files.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

namespace verdalo::server {

class Server;

/// Takes over an HTTP connection whose request was routed to /ws. Answers 403, 400 or 405
/// itself, or upgrades and serves the channel until it ends.
void handleWS(Server& server, boost::asio::ip::tcp::socket socket,
              boost::beast::http::request<boost::beast::http::string_body> request,
              boost::beast::flat_buffer buffer);

}  // namespace verdalo::server
