// The relay stand-in's connections: Beast's HTTP and WebSocket server side on one I/O thread.
#include "unit/stub_relay.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <condition_variable>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>

#include "lib/wait.h"

namespace verdalo::test_support {

namespace {
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
}  // namespace

// Plays a scripted relay: doAccept numbers each connection, records it in conns and starts a
// Session, which then hangs, answers 200 or upgrades and reads, as the mode says. While the thread
// runs, sessions, held and released are used on it alone and need no lock. The tests read conns
// from their own threads, so m guards it and cv announces changes. Calls that act on a session are
// posted to the I/O thread, and run() blocks for their result. Pending operations hold a
// shared_ptr to their session, which keeps its buffers alive.
struct StubRelay::Impl {
  using Clock = StubRelay::Clock;
  using Conn = StubRelay::Conn;

  /// One accepted connection on the stub's thread.
  struct Session : std::enable_shared_from_this<Session> {
    Impl& owner;
    std::size_t index;
    websocket::stream<beast::tcp_stream> ws;
    beast::flat_buffer buffer;
    // Stays in the session because upgrade() answers from it, for a held connection long after the
    // read has finished.
    http::request<http::string_body> req;
    std::string message;
    char byte = 0;

    Session(Impl& o, std::size_t i, tcp::socket s) : owner(o), index(i), ws(std::move(s)) {}

    void closeSocket() {
      beast::error_code ec;
      // The error_code overload keeps a socket that is already closed from throwing.
      beast::get_lowest_layer(ws).socket().close(ec);
    }

    void hang() {
      // Reads bytes until the other side closes; nothing is ever answered.
      auto self = shared_from_this();
      // Reads the raw socket beneath the WebSocket layer. In Silent mode a ping is therefore taken
      // in as plain bytes, with no pong and no entry in pingsSeen.
      beast::get_lowest_layer(ws).socket().async_read_some(
          net::buffer(&byte, 1), [self](beast::error_code ec, std::size_t) {
            if (ec) return self->owner.note(self->index, [](Conn& c) { c.endedAt = Clock::now(); });
            self->hang();
          });
    }

    void readRequest() {
      auto self = shared_from_this();
      http::async_read(beast::get_lowest_layer(ws), buffer, req, [self](beast::error_code ec, std::size_t) {
        if (ec) return self->owner.note(self->index, [](Conn& c) { c.endedAt = Clock::now(); });
        std::ostringstream text;
        // base() is the header part of the request, so the recorded text has no body.
        text << self->req.base();
        self->owner.note(self->index, [&](Conn& c) {
          c.target = std::string(self->req.target());
          c.requestText = text.str();
        });
        self->afterRequest();
      });
    }

    void afterRequest() {
      if (owner.mode == Mode::Answer200) {
        auto res = std::make_shared<http::response<http::string_body>>(http::status::ok, 11);
        res->set(http::field::content_type, "text/plain");
        res->keep_alive(false);
        res->prepare_payload();
        auto self = shared_from_this();
        owner.note(index, [](Conn& c) { c.answeredAt = Clock::now(); });
        // The callback holds res because the write uses it until completion; the socket is closed
        // only after that.
        http::async_write(beast::get_lowest_layer(ws), *res,
                          [self, res](beast::error_code, std::size_t) { self->closeSocket(); });
        return;
      }
      // release() may come before or after this request. If before, released is already set and
      // the handshake goes straight on; if after, release() finds the session in held and upgrades
      // it. Both run on the I/O thread, so neither order loses the wake-up.
      if (owner.mode == Mode::HoldFirst && index == 0 && !owner.released) {
        owner.held = shared_from_this();
        return;
      }
      upgrade();
    }

    void upgrade() {
      auto self = shared_from_this();
      // The stream keeps this callback, so it must not keep the session alive.
      std::weak_ptr<Session> weak = self;
      // Beast calls this from inside a running read, so pings are recorded only while readLoop()
      // has one pending. The payload view ends with the call, and pingsSeen stores a copy.
      ws.control_callback([weak](websocket::frame_type kind, beast::string_view p) {
        auto self = weak.lock();
        if (self && kind == websocket::frame_type::ping) {
          self->owner.note(self->index, [&](Conn& c) { c.pingsSeen.emplace_back(p); });
        }
      });
      owner.note(index, [](Conn& c) { c.answeredAt = Clock::now(); });
      ws.async_accept(req, [self](beast::error_code ec) {
        if (ec) return self->owner.note(self->index, [](Conn& c) { c.endedAt = Clock::now(); });
        self->owner.note(self->index, [](Conn& c) { c.upgradedAt = Clock::now(); });
        if (self->owner.mode == Mode::Silent) return self->hang();
        self->readLoop();
      });
    }

    void readLoop() {
      auto self = shared_from_this();
      // Drops the previous message; async_read appends, so the buffer would otherwise grow with
      // the connection's traffic.
      buffer.consume(buffer.size());
      ws.async_read(buffer, [self](beast::error_code ec, std::size_t) {
        if (ec) return self->owner.note(self->index, [](Conn& c) { c.endedAt = Clock::now(); });
        self->readLoop();
      });
    }

    void send(const std::string& text, std::function<void(bool)> done) {
      // The write refers to this member until it completes. A second send must wait for `done`,
      // since it would overwrite the text and Beast allows one write at a time.
      message = text;
      ws.text(true);
      ws.async_write(net::buffer(message), [self = shared_from_this(), done](beast::error_code ec, std::size_t) {
        done(!ec);
      });
    }
  };

  explicit Impl(Mode m) : mode(m), acceptor(ioc) {}

  void doAccept() {
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
      // A failed accept, such as one cancelled by closing the acceptor, ends the accept loop.
      if (ec) return;
      std::size_t index;
      {
        std::lock_guard lock(m);
        // The index is the size before the push, so the first connection is 0. The record exists
        // before the session starts, which makes note(index) valid from its first callback.
        index = conns.size();
        conns.push_back(Conn{Clock::now(), {}, {}, {}, {}, {}, {}});
      }
      cv.notify_all();
      auto s = std::make_shared<Session>(*this, index, std::move(socket));
      // A test may have been woken by the notify above before this entry exists. run() still finds
      // it, because its posted work can't start until this handler returns.
      sessions[index] = s;
      if (mode == Mode::Hang) {
        s->hang();
      } else {
        s->readRequest();
      }
      doAccept();
    });
  }

  // `f` runs with m held, so it must not call note() again or wait on the stub. Waiters are
  // signalled after the lock is released.
  void note(std::size_t i, const std::function<void(Conn&)>& f) {
    {
      std::lock_guard lock(m);
      f(conns[i]);
    }
    cv.notify_all();
  }

  /// Runs an operation on session i on the stub's thread and waits for its result.
  bool run(std::size_t i, std::function<void(Session&, std::function<void(bool)>)> op) {
    // Shared ownership lets an operation that finishes after the timeout still store its result,
    // when this call has already returned. A timeout counts as false, as does an unknown index.
    // Calling run() on the I/O thread would block the very thread that must do the work.
    auto state = std::make_shared<std::pair<std::mutex, std::optional<bool>>>();
    auto done = std::make_shared<std::condition_variable>();
    net::post(ioc, [this, i, op, state, done] {
      auto it = sessions.find(i);
      auto finish = [state, done](bool ok) {
        {
          std::lock_guard lock(state->first);
          state->second = ok;
        }
        done->notify_all();
      };
      if (it == sessions.end()) return finish(false);
      op(*it->second, finish);
    });
    std::unique_lock lock(state->first);
    done->wait_for(lock, kWait, [&] { return state->second.has_value(); });
    return state->second.value_or(false);
  }

  Mode mode;
  // Must be declared before work and acceptor, which are built from it in declaration order.
  net::io_context ioc;
  // Keeps ioc.run() from returning when no operation is pending, so later posts still find a
  // running thread.
  net::executor_work_guard<net::io_context::executor_type> work{ioc.get_executor()};
  tcp::acceptor acceptor;
  int port = 0;
  std::thread thread;
  std::map<std::size_t, std::shared_ptr<Session>> sessions;
  std::shared_ptr<Session> held;
  bool released = false;

  std::mutex m;
  std::condition_variable cv;
  std::vector<Conn> conns;
};

StubRelay::StubRelay(Mode mode, unsigned short port) : impl_(std::make_unique<Impl>(mode)) {
  tcp::endpoint ep(net::ip::make_address("127.0.0.1"), port);
  auto& acceptor = impl_->acceptor;
  acceptor.open(ep.protocol());
  acceptor.set_option(net::socket_base::reuse_address(true));
  acceptor.bind(ep);
  acceptor.listen();
  // Read back after bind, because a requested port of 0 is replaced by the one the system picked.
  impl_->port = acceptor.local_endpoint().port();
  // The first accept is queued before the thread exists, so it can't race with a handler. An
  // earlier failure, such as a port in use, throws with no thread to join.
  impl_->doAccept();
  impl_->thread = std::thread([impl = impl_.get()] { impl->ioc.run(); });
}

StubRelay::~StubRelay() {
  Impl* impl = impl_.get();
  net::post(impl->ioc, [impl] {
    beast::error_code ec;
    impl->acceptor.close(ec);
    for (auto& [id, s] : impl->sessions) s->closeSocket();
    impl->sessions.clear();
    impl->held.reset();
  });
  impl->work.reset();
  impl->ioc.stop();
  impl->thread.join();
}

int StubRelay::port() const { return impl_->port; }

std::vector<StubRelay::Conn> StubRelay::conns() {
  std::lock_guard lock(impl_->m);
  return impl_->conns;
}

bool StubRelay::waitUntil(const std::function<bool(const std::vector<Conn>&)>& pred, Clock::duration timeout) {
  // `pred` runs with m held, so it must look at its argument and not call conns(). It is tested
  // before waiting, so an event already recorded returns at once.
  std::unique_lock lock(impl_->m);
  return impl_->cv.wait_for(lock, timeout, [&] { return pred(impl_->conns); });
}

bool StubRelay::send(std::size_t i, const std::string& text) {
  return impl_->run(i, [text](Impl::Session& s, std::function<void(bool)> done) { s.send(text, std::move(done)); });
}

// Closing the socket makes a pending read fail, so an upgraded connection also gets its endedAt.
// The result is true for an accepted connection even if its socket was closed before.
bool StubRelay::dropTransport(std::size_t i) {
  return impl_->run(i, [](Impl::Session& s, std::function<void(bool)> done) {
    s.closeSocket();
    done(true);
  });
}

void StubRelay::release() {
  Impl* impl = impl_.get();
  net::post(impl->ioc, [impl] {
    impl->released = true;
    if (impl->held) {
      // Moving out of held empties it, so a second release() doesn't upgrade the same session
      // twice.
      auto s = std::move(impl->held);
      s->upgrade();
    }
  });
}

}  // namespace verdalo::test_support
