// The Beast-facing layer shared by the server, the relay link and the relay service: the web
// file answers, the refusals of unreadable requests and failed handshakes, and one HTTP
// exchange (read a request, write an answer) over a real loopback connection.
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/error.hpp>

#include <chrono>
#include <string>
#include <vector>

#include "transport/http_exchange.h"
#include "transport/request_checks.h"
#include "transport/web_files.h"

namespace verdalo::transport {
namespace {

namespace http = boost::beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;
using Headers = std::vector<std::pair<std::string, std::string>>;

// Checks the HTTP layer at two levels. The WebFiles and RequestChecks tests call functions
// directly and compare status, headers and body. The HttpExchange tests run readRequest and
// writeAnswer on the server end of a Loopback: the client's bytes are written first, then the
// io_context runs the chained handlers on the test's own thread, and the last handler shuts down
// the sending side so that the client can read to the end of the stream.
TEST(WebFiles, ContentTypeAndCacheRule) {
  struct Case {
    WebFile file;
    Headers headers;
  };
  const Case cases[] = {
      {WebFile::PhoneHTML,
       {{"Cache-Control", "no-store"}, {"Content-Type", "text/html; charset=utf-8"}}},
      {WebFile::PhoneCSS, {{"Content-Type", "text/css; charset=utf-8"}}},
      {WebFile::PhoneJS, {{"Content-Type", "text/javascript; charset=utf-8"}}},
      {WebFile::HostHTML, {{"Content-Type", "text/html; charset=utf-8"}}},
  };
  // The explicit length keeps the NUL inside: 5 bytes, the NUL and 9 more make 15. Built from the
  // literal alone, the string would end after "bytes".
  const std::string body("bytes\0as stored", 15);  // served byte for byte
  for (const auto& c : cases) {
    const auto answer = webFileAnswer(c.file, body);
    EXPECT_EQ(answer.status, 200u);
    // Headers are compared as a vector, so their order counts and an additional header fails the
    // test too.
    EXPECT_EQ(answer.headers, c.headers) << static_cast<int>(c.file);
    EXPECT_EQ(answer.body, body);
  }
}

TEST(RequestChecks, UnreadableRequestAnswers) {
  struct Case {
    boost::system::error_code ec;
    unsigned status;  ///< 0: closed without an answer
    std::string body;
  };
  // The rows form three groups: a limit exceeded has its own status, a malformed message is 400,
  // and a connection that ended, was reset, cancelled or timed out gets no answer. partial_message
  // belongs to the last group, since the peer closed in the middle of a message.
  const Case cases[] = {
      {http::error::body_limit, 413, "Request Entity Too Large\n"},
      {http::error::header_limit, 431, "Request Header Fields Too Large\n"},
      {http::error::bad_method, 400, "Bad Request\n"},
      {http::error::bad_target, 400, "Bad Request\n"},
      {http::error::bad_version, 400, "Bad Request\n"},
      {http::error::bad_field, 400, "Bad Request\n"},
      {http::error::bad_value, 400, "Bad Request\n"},
      {http::error::bad_line_ending, 400, "Bad Request\n"},
      {http::error::bad_content_length, 400, "Bad Request\n"},
      {http::error::bad_transfer_encoding, 400, "Bad Request\n"},
      {http::error::bad_chunk, 400, "Bad Request\n"},
      {http::error::bad_chunk_extension, 400, "Bad Request\n"},
      {http::error::bad_obs_fold, 400, "Bad Request\n"},
      {http::error::end_of_stream, 0, ""},
      {http::error::partial_message, 0, ""},
      {net::error::operation_aborted, 0, ""},
      {net::error::connection_reset, 0, ""},
      {boost::beast::error::timeout, 0, ""},
  };
  for (const auto& c : cases) {
    const auto answer = unreadableRequestAnswer(c.ec);
    // An answer that should not exist has no fields to compare, so the row ends here.
    if (c.status == 0) {
      EXPECT_FALSE(answer) << c.ec.message();
      continue;
    }
    // ASSERT, because the lines below dereference the optional.
    ASSERT_TRUE(answer) << c.ec.message();
    EXPECT_EQ(answer->status, c.status) << c.ec.message();
    EXPECT_EQ(answer->body, c.body) << c.ec.message();
    EXPECT_EQ(answer->headers, (Headers{{"Content-Type", "text/plain; charset=utf-8"},
                                        {"X-Content-Type-Options", "nosniff"}}));
  }
}

TEST(RequestChecks, HandshakeRefusals) {
  struct Case {
    unsigned status;
    std::string body;
  };
  for (const Case& c : {Case{400, "Bad Request\n"}, Case{405, "Method Not Allowed\n"}}) {
    const auto answer = handshakeRefusal(c.status);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.body, c.body);
    // Beyond the headers of an ordinary refusal, the version header tells the client which
    // WebSocket version the server speaks.
    EXPECT_EQ(answer.headers, (Headers{{"Content-Type", "text/plain; charset=utf-8"},
                                       {"X-Content-Type-Options", "nosniff"},
                                       {"Sec-Websocket-Version", "13"}}));
  }
}

TEST(RequestChecks, HandshakeFieldsOfARequest) {
  // Beast writes the HTTP version as major * 10 + minor, so 11 is HTTP/1.1.
  Request full{http::verb::get, "/ws?k=x", 11};
  full.set(http::field::connection, "keep-alive, Upgrade");
  full.set(http::field::upgrade, "websocket");
  full.set(http::field::sec_websocket_version, "13");
  full.set(http::field::sec_websocket_key, "dGhlIHNhbXBsZSBub25jZQ==");
  // Values come through as they were sent: the connection list is neither split nor lowercased
  // here.
  const auto f = handshakeFieldsOf(full);
  EXPECT_EQ(f.method, "GET");
  EXPECT_EQ(f.connection, "keep-alive, Upgrade");
  EXPECT_EQ(f.upgrade, "websocket");
  EXPECT_EQ(f.version, "13");
  EXPECT_EQ(f.key, "dGhlIHNhbXBsZSBub25jZQ==");

  Request bare;
  // "BREW" has no http::verb of its own, so the method has to be taken over as text.
  bare.method_string("BREW");
  const auto g = handshakeFieldsOf(bare);
  EXPECT_EQ(g.method, "BREW");
  // An absent header is an empty optional, which keeps it apart from a header sent with an empty
  // value.
  EXPECT_FALSE(g.connection);
  EXPECT_FALSE(g.upgrade);
  EXPECT_FALSE(g.version);
  EXPECT_FALSE(g.key);
}

/// A loopback connection: the server side as a Beast stream, the client side as a raw socket.
struct Loopback {
  // Declared first because both sockets are built on it; members are destroyed in reverse order,
  // so it also outlives them.
  net::io_context ioc;
  tcp::socket client{ioc};
  boost::beast::tcp_stream server{ioc};

  Loopback() {
    // Port 0 lets the system pick a free port, so tests running side by side do not collide.
    tcp::acceptor acceptor(ioc, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
    // One thread can connect and then accept: the acceptor is already listening, and the kernel
    // completes the connection and queues it.
    client.connect(acceptor.local_endpoint());
    server.socket() = acceptor.accept();
  }

  /// Everything the client receives until the server shuts its side down.
  std::string readAll() {
    std::string out;
    boost::system::error_code ec;
    // Reads until an error, normally end of file, and returns what arrived before it. The call
    // blocks, so the server side has to shut down sending first.
    net::read(client, net::dynamic_buffer(out), ec);
    return out;
  }
};

TEST(HttpExchange, ReadsARequestAndAnswersHeadWithTheFullLength) {
  Loopback lo;
  // The request is small enough for the socket buffers, so this blocking write returns although
  // nobody is reading yet.
  net::write(lo.client, net::buffer(std::string("HEAD /phone/ HTTP/1.1\r\nHost: x\r\n\r\n")));
  boost::beast::flat_buffer buffer;
  std::vector<std::string> events;
  // The handlers capture locals by reference; that holds because ioc.run() below returns before
  // the test's scope ends.
  readRequest(lo.server, buffer, RequestLimits{}, 5s, [&](boost::beast::error_code ec, Request req) {
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_EQ(req.method_string(), "HEAD");
    EXPECT_EQ(req.target(), "/phone/");
    protocol::HttpResponse answer = webFileAnswer(WebFile::PhoneCSS, "0123456789");
    // The expected order of events is "after" first, then the write handler.
    answer.after = [&] { events.push_back("after"); };
    // The braces carry the version, keep-alive off and the HEAD flag. The client must therefore
    // see "Connection: close" and the length 10 of the body, but none of its bytes.
    writeAnswer(lo.server, std::move(answer), {req.version(), false, true}, 5s,
                [&](boost::beast::error_code ec) {
                  events.push_back(ec ? "failed" : "written");
                  lo.server.socket().shutdown(tcp::socket::shutdown_send);
                });
  });
  // Returns when no work is left, so events is complete afterwards.
  lo.ioc.run();
  EXPECT_EQ(events, (std::vector<std::string>{"after", "written"}));
  EXPECT_EQ(lo.readAll(),
            "HTTP/1.1 200 OK\r\nContent-Type: text/css; charset=utf-8\r\nConnection: close\r\n"
            "Content-Length: 10\r\n\r\n");
}

TEST(HttpExchange, LimitsAndKeepAlive) {
  Loopback lo;
  // Both requests go out in one write, so reading the first may already pull bytes of the second
  // into buffer. The second readRequest has to be given the same buffer or those bytes would be
  // lost.
  net::write(lo.client, net::buffer(std::string("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n"
                                                "\r\nabcdePOST / HTTP/1.1\r\nHost: x\r\n"
                                                "Content-Length: 6\r\n\r\nabcdef")));
  boost::beast::flat_buffer buffer;
  std::vector<std::string> seen;
  // The first body has 5 bytes and just fits; the second announces 6 and is refused.
  const RequestLimits limits{.header = 1024, .body = 5};
  readRequest(lo.server, buffer, limits, 5s, [&](boost::beast::error_code ec, Request req) {
    // Inside a lambda ASSERT leaves only the lambda, not the test.
    ASSERT_FALSE(ec) << ec.message();
    seen.push_back(req.body());
    // HTTP/1.1 without a Connection header means keep-alive, so the expected answer carries no
    // Connection line. Its length 19 is the 18 characters of the text and a newline.
    writeAnswer(lo.server, protocol::textError(404, "404 page not found"),
                {req.version(), req.keep_alive(), false}, 5s, [&](boost::beast::error_code ec) {
                  ASSERT_FALSE(ec);
                  // The second request's body is one byte over the limit.
                  readRequest(lo.server, buffer, limits, 5s,
                              [&](boost::beast::error_code ec, Request) {
                                const auto refusal = unreadableRequestAnswer(ec);
                                ASSERT_TRUE(refusal) << ec.message();
                                // The refusal is recorded but not written, so the client receives
                                // the 404 alone.
                                seen.push_back(std::to_string(refusal->status));
                                lo.server.socket().shutdown(tcp::socket::shutdown_send);
                              });
                });
  });
  lo.ioc.run();
  EXPECT_EQ(seen, (std::vector<std::string>{"abcde", "413"}));
  EXPECT_EQ(lo.readAll(),
            "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain; charset=utf-8\r\n"
            "X-Content-Type-Options: nosniff\r\nContent-Length: 19\r\n\r\n404 page not found\n");
}

}  // namespace
}  // namespace verdalo::transport
