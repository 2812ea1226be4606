// A phone on the LAN channel for in-process tests: a blocking WebSocket client on the calling
// thread.
#pragma once

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <string>
#include <vector>

namespace verdalo::test_support {

/// A blocking WebSocket phone connected to 127.0.0.1:port with the pairing token.
struct BlockingPhone {
  boost::asio::io_context ioc;
  boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws{ioc};

  BlockingPhone(int port, const std::string& token) {
    namespace net = boost::asio;
    net::connect(ws.next_layer(), std::vector<net::ip::tcp::endpoint>{
                                      {net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)}});
    ws.handshake("127.0.0.1:" + std::to_string(port), "/ws?k=" + token);
  }

  /// Writes one text message; the error says why it could not be (the channel was replaced).
  boost::beast::error_code send(const std::string& text) {
    boost::beast::error_code ec;
    ws.write(boost::asio::buffer(text), ec);
    return ec;
  }

  /// Closes and reads until the server's close frame (or the end), so the channel has ended.
  void close() {
    boost::beast::error_code ec;
    ws.close(boost::beast::websocket::close_code::normal, ec);
    boost::beast::flat_buffer b;
    while (!ec) ws.read(b, ec);
  }
};

}  // namespace verdalo::test_support
