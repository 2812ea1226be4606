// The relay's WebSocket session, one per host or phone, over plain TCP or TLS, on its own
// strand: a host gets the room's phone messages in order through a bounded queue; a phone's
// messages are read and forwarded to the room's host.
#include "relay_service/websocket_session.h"

#include <chrono>
#include <cstdint>
#include <deque>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "transport/websocket_options.h"

namespace verdalo::relay_service {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr auto kUpgradeTimeout = 10s;  ///< to write the 101 answer
constexpr auto kCloseTimeout = 5s;     ///< for a replaced host to answer our close frame
/// Bytes counted toward the host queue limit for each queued message besides its payload, so a
/// flood of tiny messages is bounded too.
constexpr std::size_t kQueueOverheadBytes = 64;
/// Close code a host gets when a newer host of the same room replaces it (private-use range).
constexpr std::uint16_t kReplacedCloseCode = 4000;

/// Where a session is in its life; every session ends in Ended.
enum class Life {
  Upgrading,          ///< the 101 answer is on its way
  CloseWhenUpgraded,  ///< replaced or going away meanwhile: closed once upgraded
  Open,               ///< reading; a host also writes the room's messages
  Closing,            ///< replaced or going away: our close frame is out, the read ends with the answer
  Ended,              ///< out of the room, timers stopped, socket closed
};

/// One upgraded connection: a host that messages are written to, or a phone that is read from.
template <class Stream>
class RelaySession : public RoomPeer,
                     public GoingAwayPeer,
                     public std::enable_shared_from_this<RelaySession<Stream>> {
 public:
  RelaySession(RelayContext& ctx, Stream stream, RoomQuery query, std::shared_ptr<Room> phoneRoom,
               ConnectionSlot slot)
      : ctx_(ctx), ws_(std::move(stream)), query_(std::move(query)), room_(std::move(phoneRoom)),
        slot_(std::move(slot)), pingTimer_(ws_.get_executor()), silenceTimer_(ws_.get_executor()),
        closeTimer_(ws_.get_executor()) {}

  void start(transport::Request req) {
    transport::applySessionOptions(ws_, ctx_.options.maxMessage);
    beast::get_lowest_layer(ws_).expires_after(kUpgradeTimeout);
    (isHost() ? ctx_.metrics.hostsOpen : ctx_.metrics.phonesOpen).add();
    ctx_.sessions.add(this->shared_from_this());
    // A host takes the room before its 101 answer goes out, so a phone message sent as soon as
    // the host sees the answer already finds it; what comes meanwhile waits in its queue.
    if (isHost()) room_ = ctx_.rooms.hostJoined(query_.room, this->shared_from_this());
    ws_.async_accept(req, [self = this->shared_from_this()](beast::error_code ec) {
      self->onAccept(ec);
    });
  }

  /// Runs at once on the calling thread when this host's strand is free, as it mostly is: the
  /// message then goes out from the phone's read handler without waking another thread. When
  /// the strand is busy, the message waits in it behind what came before, so order holds.
  void deliver(std::shared_ptr<const RelayMessage> message) override {
    net::dispatch(ws_.get_executor(), [self = this->shared_from_this(), m = std::move(message)] {
      self->enqueue(std::move(m));
    });
  }

  void replaced() override {
    net::post(ws_.get_executor(), [self = this->shared_from_this()] {
      self->closeWith({static_cast<websocket::close_code>(kReplacedCloseCode), "replaced"});
    });
  }

  void goAway() override {
    net::post(ws_.get_executor(), [self = this->shared_from_this()] {
      self->closeWith({websocket::close_code::going_away, "going away"});
    });
  }

 private:
  bool isHost() const { return query_.role == Role::Host; }

  void onAccept(beast::error_code ec) {
    // A host dropped for its queue while upgrading has ended already: nothing is started.
    if (life_ == Life::Ended) return;
    if (ec) return finish("left");
    const bool closeNow = life_ == Life::CloseWhenUpgraded;
    life_ = Life::Open;
    beast::get_lowest_layer(ws_).expires_never();
    // Any frame at all, control frames included, shows the peer is alive.
    ws_.control_callback([this](websocket::frame_type, beast::string_view) { heard(); });
    heard();
    if (!isHost()) {
      ctx_.metrics.phonesJoined.add();
      ctx_.metrics.phoneJoins.add();
      ctx_.rooms.phoneJoined(room_);  // the host hears of the phone before any of its messages
    }
    armSilence();
    schedulePing();
    doRead();
    if (closeNow) return closeWith(pendingClose_);
    if (!queue_.empty()) doWrite();
  }

  void heard() { lastHeard_ = Clock::now(); }

  void doRead() {
    ws_.async_read(buffer_, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
      self->onRead(ec);
    });
  }

  void onRead(beast::error_code ec) {
    if (ec) return finish("left");
    heard();
    if (!isHost()) {
      auto m = std::make_shared<RelayMessage>();
      m->payload = beast::buffers_to_string(buffer_.data());
      m->binary = ws_.got_binary();
      const auto size = static_cast<std::int64_t>(m->payload.size());
      if (ctx_.rooms.forward(room_, std::move(m))) {
        ctx_.metrics.forwardedMessages.add();
        ctx_.metrics.forwardedBytes.add(size);
      } else {
        ctx_.metrics.droppedMessages(DropReason::NoHost);  // the room has no host now
      }
    }
    // A host's own data messages have nowhere to go and are ignored.
    buffer_.consume(buffer_.size());
    doRead();
  }

  /// Host side: queue one message; a host whose queue outgrows the limit is dropped.
  void enqueue(std::shared_ptr<const RelayMessage> m) {
    if (life_ == Life::Closing || life_ == Life::Ended) return;
    queuedBytes_ += m->payload.size() + kQueueOverheadBytes;
    queue_.push_back(std::move(m));
    // One message, however large, may always wait; more may not pass the limit together.
    if (queue_.size() > 1 && queuedBytes_ > ctx_.options.maxHostQueue) {
      return finish("dropped: not reading");
    }
    if (life_ == Life::Open && !writing_) doWrite();
  }

  void doWrite() {
    writing_ = true;
    const auto& m = queue_.front();
    ws_.binary(m->binary);
    ws_.async_write(net::buffer(m->payload),
                    [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                      self->onWrite(ec);
                    });
  }

  void onWrite(beast::error_code ec) {
    writing_ = false;
    queuedBytes_ -= queue_.front()->payload.size() + kQueueOverheadBytes;
    queue_.pop_front();
    if (ec) return finish("left");
    if (!queue_.empty() && life_ == Life::Open) doWrite();
  }

  void schedulePing() {
    pingTimer_.expires_after(ctx_.options.pingPeriod);
    pingTimer_.async_wait([self = this->shared_from_this()](beast::error_code ec) {
      if (ec || self->life_ == Life::Ended) return;
      self->sendKeepAlive();
      self->schedulePing();
    });
  }

  /// A ping to every peer; a host also gets an unsolicited pong, since a host that sends no
  /// pings of its own keeps its link only while pongs arrive.
  void sendKeepAlive() {
    // While the last one is still unwritten, the silence timer decides.
    if (controlBusy_ || life_ == Life::Closing) return;
    controlBusy_ = true;
    ws_.async_ping({}, [self = this->shared_from_this()](beast::error_code ec) {
      if (ec || !self->isHost() || self->life_ != Life::Open) {
        self->controlBusy_ = false;
        return;
      }
      self->ws_.async_pong({}, [self](beast::error_code) { self->controlBusy_ = false; });
    });
  }

  void armSilence() {
    silenceTimer_.expires_at(lastHeard_ + ctx_.options.silenceTimeout);
    silenceTimer_.async_wait([self = this->shared_from_this()](beast::error_code ec) {
      if (ec || self->life_ == Life::Ended) return;
      if (Clock::now() - self->lastHeard_ >= self->ctx_.options.silenceTimeout) {
        return self->finish("dropped: silent");
      }
      self->armSilence();
    });
  }

  /// A newer host took the room, or the relay is stopping: a close frame with why, or the bare
  /// transport when one cannot be sent. The first reason wins.
  void closeWith(const websocket::close_reason& why) {
    switch (life_) {
      case Life::Upgrading:  // closed once upgraded
        pendingClose_ = why;
        life_ = Life::CloseWhenUpgraded;
        return;
      case Life::Open: break;
      case Life::CloseWhenUpgraded:
      case Life::Closing:
      case Life::Ended: return;
    }
    life_ = Life::Closing;
    closeHow_ = std::string(why.reason.data(), why.reason.size());
    if (controlBusy_) return finish(closeHow_);
    closeTimer_.expires_after(kCloseTimeout);
    closeTimer_.async_wait([self = this->shared_from_this()](beast::error_code ec) {
      if (!ec) self->finish(self->closeHow_);
    });
    ws_.async_close(why,
                    [self = this->shared_from_this()](beast::error_code) {
                      // The read loop ends when the answering close frame (or nothing) arrives.
                    });
  }

  /// The connection has ended: leave the room, stop the timers, close the socket.
  void finish(std::string_view how) {
    if (life_ == Life::Ended) return;
    // A phone has joined its room once upgraded (Open, or Closing when the relay stops).
    const bool upgraded = life_ == Life::Open || life_ == Life::Closing;
    life_ = Life::Ended;
    if (isHost()) {
      ctx_.rooms.hostLeft(room_, this, how);
    } else {
      ctx_.rooms.phoneLeft(room_, upgraded);
    }
    // Messages not yet written are let go; the one being written stays until its write ends.
    const std::size_t unsent = queue_.size() - (writing_ ? 1 : 0);
    if (unsent > 0) ctx_.metrics.droppedMessages(DropReason::HostGone, static_cast<std::int64_t>(unsent));
    if (queue_.size() > 1) queue_.erase(queue_.begin() + 1, queue_.end());
    pingTimer_.cancel();
    silenceTimer_.cancel();
    closeTimer_.cancel();
    closeLowest(ws_);
    (isHost() ? ctx_.metrics.hostsOpen : ctx_.metrics.phonesOpen).sub();
    if (!isHost() && upgraded) ctx_.metrics.phonesJoined.sub();
    ctx_.sessions.remove(this);  // the last one during a stop ends the stop
  }

  RelayContext& ctx_;
  websocket::stream<Stream> ws_;
  const RoomQuery query_;
  std::shared_ptr<Room> room_;
  ConnectionSlot slot_;
  net::steady_timer pingTimer_;
  net::steady_timer silenceTimer_;
  net::steady_timer closeTimer_;
  beast::flat_buffer buffer_;
  std::deque<std::shared_ptr<const RelayMessage>> queue_;
  std::size_t queuedBytes_ = 0;
  Clock::time_point lastHeard_;
  Life life_ = Life::Upgrading;
  websocket::close_reason pendingClose_;  ///< for CloseWhenUpgraded
  std::string closeHow_;                  ///< why it is Closing, for the log
  bool writing_ = false;      ///< a data message is being written (host)
  bool controlBusy_ = false;  ///< a ping or unsolicited pong is being written
};

/// Makes the session for a checked request and starts its upgrade.
template <class Stream>
void startSession(RelayContext& ctx, Stream stream, RoomQuery query,
                  std::shared_ptr<Room> phoneRoom, ConnectionSlot slot,
                  transport::Request request) {
  std::make_shared<RelaySession<Stream>>(ctx, std::move(stream), std::move(query),
                                         std::move(phoneRoom), std::move(slot))
      ->start(std::move(request));
}

}  // namespace

void startWebSocketSession(RelayContext& ctx, PlainStream stream, RoomQuery query,
                           std::shared_ptr<Room> phoneRoom, ConnectionSlot slot,
                           transport::Request request) {
  startSession(ctx, std::move(stream), std::move(query), std::move(phoneRoom), std::move(slot),
               std::move(request));
}

void startWebSocketSession(RelayContext& ctx, TlsStream stream, RoomQuery query,
                           std::shared_ptr<Room> phoneRoom, ConnectionSlot slot,
                           transport::Request request) {
  startSession(ctx, std::move(stream), std::move(query), std::move(phoneRoom), std::move(slot),
               std::move(request));
}

}  // namespace verdalo::relay_service
