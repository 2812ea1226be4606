#include "e2e/ws_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <chrono>
#include <thread>

namespace verdalo::bench {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

void connectLoopback(tcp::socket& s, int port) {
  s.connect(tcp::endpoint(net::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port)));
  s.set_option(tcp::no_delay(true));
}

}  // namespace

/// How often a sender that never reads sends an unsolicited pong: receivers that end a connection
/// whose pongs stop (the program's channel after 60 s) keep a long run's connection open.
constexpr auto kSenderPongPeriod = std::chrono::seconds(10);

struct WsSender::Impl {
  net::io_context ioc;
  websocket::stream<tcp::socket> ws{ioc};
  std::chrono::steady_clock::time_point lastPong = std::chrono::steady_clock::now();
};

WsSender::WsSender(int port, const std::string& target) : impl_(std::make_unique<Impl>()) {
  connectLoopback(impl_->ws.next_layer(), port);
  // The client must mask its frames; a fast generator keeps the client's own cost low.
  impl_->ws.secure_prng(false);
  impl_->ws.auto_fragment(false);
  impl_->ws.handshake("127.0.0.1:" + std::to_string(port), target);
  impl_->ws.text(true);
}

WsSender::~WsSender() {
  beast::error_code ignored;
  impl_->ws.next_layer().close(ignored);
}

void WsSender::send(std::string_view text) {
  const auto now = std::chrono::steady_clock::now();
  if (now - impl_->lastPong >= kSenderPongPeriod) {
    impl_->ws.pong({});
    impl_->lastPong = now;
  }
  impl_->ws.write(net::buffer(text.data(), text.size()));
}

struct IdlePhone::Impl {
  net::io_context ioc;
  websocket::stream<tcp::socket> ws{ioc};
  std::thread reader;
};

IdlePhone::IdlePhone(int port, const std::string& target) : impl_(std::make_unique<Impl>()) {
  connectLoopback(impl_->ws.next_layer(), port);
  impl_->ws.handshake("127.0.0.1:" + std::to_string(port), target);
  impl_->reader = std::thread([impl = impl_.get()] {
    beast::flat_buffer buffer;
    beast::error_code ec;
    // Pings are answered inside read; it returns only when the connection ends.
    while (!ec) {
      impl->ws.read(buffer, ec);
      buffer.consume(buffer.size());
    }
  });
}

IdlePhone::~IdlePhone() {
  beast::error_code ignored;
  impl_->ws.next_layer().shutdown(tcp::socket::shutdown_both, ignored);
  impl_->reader.join();
  impl_->ws.next_layer().close(ignored);
}

std::string httpGet(int port, const std::string& target) {
  try {
    net::io_context ioc;
    tcp::socket s(ioc);
    connectLoopback(s, port);
    http::request<http::empty_body> req(http::verb::get, target, 11);
    req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    req.keep_alive(false);
    http::write(s, req);
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    http::read(s, buffer, res);
    return res.body();
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace verdalo::bench
