// The one HTTP/1.1 connection of every server, over any stream (plain TCP or TLS): read a
// request within its deadline, hand it to the server's router, write the answer, then read the
// next, close, or let the router take the connection over (a WebSocket). The servers differ
// only in their routers.
// Includes Beast: only session sources include this.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/stream_traits.hpp>

#include "protocol/http_types.h"
#include "transport/connection.h"
#include "transport/http_exchange.h"
#include "transport/request_checks.h"

namespace verdalo::transport {

/// Shuts the connection's socket down both ways and closes it, without a goodbye of any layer.
template <class Stream>
void closeLowest(Stream& s) {
  boost::beast::error_code ignored;
  auto& socket = boost::beast::get_lowest_layer(s).socket();
  socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
  socket.close(ignored);
}

/// An answer and how it is framed for its request.
struct Reply {
  protocol::HttpResponse answer;
  AnswerFraming framing;
};

/// The framing that answers req and keeps the connection as req asks.
inline AnswerFraming framingFor(const Request& req) {
  return {req.version(), req.keep_alive(), req.method_string() == "HEAD"};
}

/// The framing of an answer after which the connection is closed.
inline AnswerFraming closingFor(const Request& req) { return {req.version(), false, false}; }

/// What a router may use of the connection: the stream and what has been read beyond the
/// request, both to be moved out when it takes the connection over.
template <class Stream>
struct ConnectionParts {
  Stream& stream;
  boost::beast::flat_buffer& buffer;
};

/// One HTTP connection on its stream's strand. Router answers
/// `std::optional<Reply> route(Request&& req, ConnectionParts<Stream> parts)`: a reply to
/// write, or none once it has taken the stream over. A router may also offer
/// `bool stopping() const`, asked before each read: true closes the connection.
template <class Stream, class Router>
class HttpConnection : public Connection,
                       public std::enable_shared_from_this<HttpConnection<Stream, Router>> {
 public:
  /// limits bound one request; timeout bounds reading it (from the end of the previous answer,
  /// so it is also the idle limit of a kept-alive connection) and writing its answer.
  HttpConnection(Stream stream, Router router, RequestLimits limits,
                 std::chrono::steady_clock::duration timeout)
      : stream_(std::move(stream)), router_(std::move(router)), limits_(limits), timeout_(timeout) {}

  /// Starts reading on the stream's strand.
  void run() {
    boost::asio::dispatch(stream_.get_executor(), [self = this->shared_from_this()] { self->doRead(); });
  }

  /// The router, for the owner to finish setting it up before run().
  Router& router() { return router_; }

  void closeWhenIdle() override {
    boost::asio::post(stream_.get_executor(), [self = this->shared_from_this()] {
      self->closeAfterWrite_ = true;
      if (self->waiting_) self->doClose();
    });
  }

  void closeNow() override {
    boost::asio::post(stream_.get_executor(), [self = this->shared_from_this()] { self->doClose(); });
  }

 private:
  void doRead() {
    if (closeAfterWrite_ || stopping()) return doClose();
    waiting_ = true;
    // A peer that sends its request slowly, or never, is dropped when the time is up.
    readRequest(stream_, buffer_, limits_, timeout_,
                [self = this->shared_from_this()](boost::beast::error_code ec, Request req) {
                  self->onRead(ec, std::move(req));
                });
  }

  void onRead(boost::beast::error_code ec, Request req) {
    waiting_ = false;
    if (ec) {
      // A request that could not be read is answered when it was malformed or too large; a
      // peer that went away, fell silent or closed is let go.
      if (auto refusal = unreadableRequestAnswer(ec)) return write({std::move(*refusal), {}});
      return doClose();
    }
    std::optional<Reply> reply = router_.route(std::move(req), ConnectionParts<Stream>{stream_, buffer_});
    if (!reply) return;  // the router took the connection over
    write(std::move(*reply));
  }

  void write(Reply reply) {
    if (closeAfterWrite_) reply.framing.keepAlive = false;
    // A peer that does not read its answer is dropped too.
    writeAnswer(stream_, std::move(reply.answer), reply.framing, timeout_,
                [self = this->shared_from_this(), keepAlive = reply.framing.keepAlive](
                    boost::beast::error_code ec) {
                  if (ec || !keepAlive) return self->doClose();
                  self->doRead();
                });
  }

  bool stopping() const {
    if constexpr (requires(const Router& r) { r.stopping(); }) {
      return router_.stopping();
    } else {
      return false;
    }
  }

  void doClose() { closeLowest(stream_); }

  Stream stream_;
  Router router_;
  RequestLimits limits_;
  std::chrono::steady_clock::duration timeout_;
  boost::beast::flat_buffer buffer_;
  bool waiting_ = false;
  bool closeAfterWrite_ = false;
};

/// Makes a connection over stream with router and starts it.
template <class Stream, class Router>
std::shared_ptr<HttpConnection<Stream, Router>> serveHttp(Stream stream, Router router,
                                                           RequestLimits limits,
                                                           std::chrono::steady_clock::duration timeout) {
  auto c = std::make_shared<HttpConnection<Stream, Router>>(std::move(stream), std::move(router),
                                                             limits, timeout);
  c->run();
  return c;
}

}  // namespace verdalo::transport
