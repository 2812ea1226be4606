// Small relay stand-ins on loopback for the relay link tests: each accepts TCP connections on
// 127.0.0.1 and treats them in one of a few fixed ways, recording what happened and when.
// Everything runs on the stub's own I/O thread; tests wait for recorded events with a timeout.
#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace verdalo::test_support {

namespace stub_detail {
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
}  // namespace stub_detail

/// A loopback relay stand-in.
class StubRelay {
 public:
  using Clock = std::chrono::steady_clock;

  /// What the stub does with each accepted connection.
  enum class Mode {
    Upgrade,     ///< reads the request, completes the WebSocket handshake, reads until failure
    Hang,        ///< accepts and never answers; notes when the other side closes
    Answer200,   ///< reads the request and answers 200 OK with an empty body, then closes
    HoldFirst,   ///< like Upgrade, but the first connection's handshake waits for release()
    Silent,      ///< completes the handshake, then never reads again (so never answers a ping)
  };

  /// What happened on one accepted connection.
  struct Conn {
    Clock::time_point acceptedAt;
    std::string target;                       ///< request target, when a request was read
    std::string requestText;                  ///< the whole request header, when read
    std::optional<Clock::time_point> upgradedAt;
    std::optional<Clock::time_point> endedAt;  ///< the stub's read failed (peer closed, reset)
    std::vector<std::string> pingsSeen;        ///< pings received from the link
  };

  explicit StubRelay(Mode mode, unsigned short port = 0)
      : mode_(mode), acceptor_(ioc_) {
    using namespace stub_detail;
    tcp::endpoint ep(net::ip::make_address("127.0.0.1"), port);
    acceptor_.open(ep.protocol());
    acceptor_.set_option(net::socket_base::reuse_address(true));
    acceptor_.bind(ep);
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
    doAccept();
    thread_ = std::thread([this] { ioc_.run(); });
  }

  ~StubRelay() {
    stub_detail::net::post(ioc_, [this] {
      stub_detail::beast::error_code ec;
      acceptor_.close(ec);
      for (auto& [id, s] : sessions_) s->closeSocket();
      sessions_.clear();
    });
    work_.reset();
    ioc_.stop();
    thread_.join();
  }

  int port() const { return port_; }

  /// A snapshot of every connection so far, in accept order.
  std::vector<Conn> conns() {
    std::lock_guard lock(m_);
    return conns_;
  }

  /// Waits until `pred` holds for the connections; false after `timeout`.
  bool waitUntil(const std::function<bool(const std::vector<Conn>&)>& pred, Clock::duration timeout) {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, timeout, [&] { return pred(conns_); });
  }

  /// Waits until at least n connections have been accepted.
  bool waitAccepted(std::size_t n, Clock::duration timeout) {
    return waitUntil([n](const auto& c) { return c.size() >= n; }, timeout);
  }

  /// Waits until connection i has been upgraded.
  bool waitUpgraded(std::size_t i, Clock::duration timeout) {
    return waitUntil([i](const auto& c) { return c.size() > i && c[i].upgradedAt; }, timeout);
  }

  /// Waits until the stub's read on connection i has failed.
  bool waitEnded(std::size_t i, Clock::duration timeout) {
    return waitUntil([i](const auto& c) { return c.size() > i && c[i].endedAt; }, timeout);
  }

  /// Sends one text message on upgraded connection i; waits until written.
  bool send(std::size_t i, const std::string& text) {
    return run(i, [text](Session& s, std::function<void(bool)> done) { s.send(text, std::move(done)); });
  }

  /// Closes connection i's socket without a close frame.
  bool dropTransport(std::size_t i) {
    return run(i, [](Session& s, std::function<void(bool)> done) {
      s.closeSocket();
      done(true);
    });
  }

  /// Lets the held first connection complete its handshake (HoldFirst).
  void release() {
    stub_detail::net::post(ioc_, [this] {
      released_ = true;
      if (held_) {
        auto s = std::move(held_);
        s->upgrade();
      }
    });
  }

 private:
  /// One accepted connection on the stub's thread.
  struct Session : std::enable_shared_from_this<Session> {
    StubRelay& owner;
    std::size_t index;
    stub_detail::websocket::stream<stub_detail::beast::tcp_stream> ws;
    stub_detail::beast::flat_buffer buffer;
    stub_detail::http::request<stub_detail::http::string_body> req;
    std::string message;
    char byte = 0;

    Session(StubRelay& o, std::size_t i, stub_detail::tcp::socket s)
        : owner(o), index(i), ws(std::move(s)) {}

    void closeSocket() {
      stub_detail::beast::error_code ec;
      stub_detail::beast::get_lowest_layer(ws).socket().close(ec);
    }

    void hang() {
      // Reads bytes until the other side closes; nothing is ever answered.
      auto self = shared_from_this();
      stub_detail::beast::get_lowest_layer(ws).socket().async_read_some(
          stub_detail::net::buffer(&byte, 1), [self](stub_detail::beast::error_code ec, std::size_t) {
            if (ec) return self->owner.note(self->index, [](Conn& c) { c.endedAt = Clock::now(); });
            self->hang();
          });
    }

    void readRequest() {
      auto self = shared_from_this();
      stub_detail::http::async_read(
          stub_detail::beast::get_lowest_layer(ws), buffer, req,
          [self](stub_detail::beast::error_code ec, std::size_t) {
            if (ec) return self->owner.note(self->index, [](Conn& c) { c.endedAt = Clock::now(); });
            std::ostringstream text;
            text << self->req.base();
            self->owner.note(self->index, [&](Conn& c) {
              c.target = std::string(self->req.target());
              c.requestText = text.str();
            });
            self->afterRequest();
          });
    }

    void afterRequest() {
      using Mode = StubRelay::Mode;
      if (owner.mode_ == Mode::Answer200) {
        auto res = std::make_shared<stub_detail::http::response<stub_detail::http::string_body>>(
            stub_detail::http::status::ok, 11);
        res->set(stub_detail::http::field::content_type, "text/plain");
        res->keep_alive(false);
        res->prepare_payload();
        auto self = shared_from_this();
        stub_detail::http::async_write(stub_detail::beast::get_lowest_layer(ws), *res,
                                       [self, res](stub_detail::beast::error_code, std::size_t) {
                                         self->closeSocket();
                                       });
        return;
      }
      if (owner.mode_ == Mode::HoldFirst && index == 0 && !owner.released_) {
        owner.held_ = shared_from_this();
        return;
      }
      upgrade();
    }

    void upgrade() {
      auto self = shared_from_this();
      // The stream keeps this callback, so it must not keep the session alive.
      std::weak_ptr<Session> weak = self;
      ws.control_callback([weak](stub_detail::websocket::frame_type kind, stub_detail::beast::string_view p) {
        auto self = weak.lock();
        if (self && kind == stub_detail::websocket::frame_type::ping) {
          self->owner.note(self->index, [&](Conn& c) { c.pingsSeen.emplace_back(p); });
        }
      });
      ws.async_accept(req, [self](stub_detail::beast::error_code ec) {
        if (ec) return self->owner.note(self->index, [](Conn& c) { c.endedAt = Clock::now(); });
        self->owner.note(self->index, [](Conn& c) { c.upgradedAt = Clock::now(); });
        if (self->owner.mode_ == StubRelay::Mode::Silent) return self->hang();
        self->readLoop();
      });
    }

    void readLoop() {
      auto self = shared_from_this();
      buffer.consume(buffer.size());
      ws.async_read(buffer, [self](stub_detail::beast::error_code ec, std::size_t) {
        if (ec) return self->owner.note(self->index, [](Conn& c) { c.endedAt = Clock::now(); });
        self->readLoop();
      });
    }

    void send(const std::string& text, std::function<void(bool)> done) {
      message = text;
      ws.text(true);
      ws.async_write(stub_detail::net::buffer(message),
                     [self = shared_from_this(), done](stub_detail::beast::error_code ec, std::size_t) {
                       done(!ec);
                     });
    }
  };

  void doAccept() {
    acceptor_.async_accept([this](stub_detail::beast::error_code ec, stub_detail::tcp::socket socket) {
      if (ec) return;
      std::size_t index;
      {
        std::lock_guard lock(m_);
        index = conns_.size();
        conns_.push_back(Conn{Clock::now(), {}, {}, {}, {}, {}});
      }
      cv_.notify_all();
      auto s = std::make_shared<Session>(*this, index, std::move(socket));
      sessions_[index] = s;
      if (mode_ == Mode::Hang) {
        s->hang();
      } else {
        s->readRequest();
      }
      doAccept();
    });
  }

  void note(std::size_t i, const std::function<void(Conn&)>& f) {
    {
      std::lock_guard lock(m_);
      f(conns_[i]);
    }
    cv_.notify_all();
  }

  /// Runs an operation on session i on the stub's thread and waits for its result.
  bool run(std::size_t i, std::function<void(Session&, std::function<void(bool)>)> op) {
    auto state = std::make_shared<std::pair<std::mutex, std::optional<bool>>>();
    auto cv = std::make_shared<std::condition_variable>();
    stub_detail::net::post(ioc_, [this, i, op, state, cv] {
      auto it = sessions_.find(i);
      auto finish = [state, cv](bool ok) {
        {
          std::lock_guard lock(state->first);
          state->second = ok;
        }
        cv->notify_all();
      };
      if (it == sessions_.end()) return finish(false);
      op(*it->second, finish);
    });
    std::unique_lock lock(state->first);
    cv->wait_for(lock, std::chrono::seconds(15), [&] { return state->second.has_value(); });
    return state->second.value_or(false);
  }

  Mode mode_;
  stub_detail::net::io_context ioc_;
  stub_detail::net::executor_work_guard<stub_detail::net::io_context::executor_type> work_{ioc_.get_executor()};
  stub_detail::tcp::acceptor acceptor_;
  int port_ = 0;
  std::thread thread_;
  std::map<std::size_t, std::shared_ptr<Session>> sessions_;
  std::shared_ptr<Session> held_;
  bool released_ = false;

  std::mutex m_;
  std::condition_variable cv_;
  std::vector<Conn> conns_;
};

}  // namespace verdalo::test_support
