// The relay's WebSocket session, one per host or phone, over plain TCP or TLS, on its own
// strand: a host gets the room's phone messages in order through a bounded queue; a phone's
// messages are read and forwarded to the room's host.
#include "relay_service/net/websocket_session.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <utility>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "relay_service/rooms/host_queue.h"
#include "relay_service/rules/rate_limiter.h"
#include "transport/http_connection.h"
#include "transport/websocket_keep_alive.h"
#include "transport/websocket_options.h"

namespace verdalo::relay_service {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr auto kUpgradeTimeout = 5s;  ///< to write the 101 answer
constexpr auto kCloseTimeout = 5s;    ///< for a closed peer to answer our close frame
/// Close code a host gets when a newer host of the same room replaces it (private-use range).
constexpr std::uint16_t kReplacedCloseCode = 4000;
/// Close code for a phone replaced by a newer one in a room that takes one phone at a time.
constexpr std::uint16_t kPhoneReplacedCloseCode = 4001;
/// Close code a phone gets when it sends faster than its host reads or than -phone-rate allows.
constexpr std::uint16_t kFloodCloseCode = 1008;  // policy violation
/// Close code of a connection whose message stayed unfinished past its deadline or the node's
/// unfinished bytes.
constexpr std::uint16_t kUnfinishedCloseCode = 1008;  // policy violation
/// Read buffer kept between messages, bytes; a larger one (after a large message) is let go.
constexpr std::size_t kKeptBuffer = 64 * 1024;
static_assert(kDefaultMaxMessage == transport::kMaxMessageBytes,
              "a phone message that works on the LAN works through the relay");

/// Where a session is in its life; every session ends in Ended.
enum class Life {
  Upgrading,          ///< the 101 answer is on its way
  CloseWhenUpgraded,  ///< replaced or going away meanwhile: closed once upgraded
  Open,               ///< reading; a host also writes the room's messages
  Closing,            ///< replaced, flooding or going away: our close frame is out, the read ends with the answer
  Ended,              ///< out of the room, timers stopped, socket closed
};

/// One upgraded connection: a host that messages are written to, or a phone that is read from.
template <class Stream>
class RelaySession : public RoomPeer,
                     public RoomPhone,
                     public MessageSender,
                     public GoingAwayPeer,
                     public std::enable_shared_from_this<RelaySession<Stream>> {
 public:
  RelaySession(RelayContext& ctx, Stream stream, RoomQuery query, std::shared_ptr<Room> phoneRoom,
               ConnectionSlot slot)
      : ctx_(ctx), ws_(std::move(stream)), query_(std::move(query)), room_(std::move(phoneRoom)),
        slot_(std::move(slot)), closeTimer_(ws_.get_executor()), probeTimer_(ws_.get_executor()),
        messageTimer_(ws_.get_executor()),
        queue_(ctx_.options.maxHostQueue) {
    heard();
  }

  /// Upgrades req; a host first takes its room with the hash of its secret (empty: none) and
  /// whether it takes one phone at a time.
  void start(transport::Request req, const std::string& secretHash, bool onePhone) {
    transport::applySessionOptions(ws_, ctx_.options.maxMessage);
    beast::get_lowest_layer(ws_).expires_after(kUpgradeTimeout);
    // A host takes the room before its 101 answer goes out, so a phone message sent as soon as
    // the host sees the answer already finds it; what comes meanwhile waits in its queue. Only a
    // room without a live host is taken; the request was checked for that before, and a live
    // host that came in between wins: the newcomer is closed without an answer.
    if (isHost()) {
      room_ = ctx_.rooms.claimHost(query_.room, this->shared_from_this(), Clock::now(), secretHash, onePhone);
      if (!room_) {
        life_ = Life::Ended;
        ctx_.refusals.refuse(RefusalReason::Takeover, slot_.client, query_.room);
        return transport::closeLowest(ws_);
      }
    }
    (isHost() ? ctx_.metrics.hostsOpen : ctx_.metrics.phonesOpen).add();
    ctx_.sessions.add(this->shared_from_this());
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
      self->closeWith(kReplacedCloseCode, "replaced", "replaced");
    });
  }

  void replacedByNewer() override {
    net::post(ws_.get_executor(), [self = this->shared_from_this()] {
      self->closeWith(kPhoneReplacedCloseCode, "replaced", "left");
    });
  }

  void goAway() override {
    net::post(ws_.get_executor(), [self = this->shared_from_this()] {
      self->closeWith(static_cast<std::uint16_t>(websocket::close_code::going_away), "going away", "going away");
    });
  }

  Clock::time_point lastHeard() const override {
    return Clock::time_point(Clock::duration(lastHeard_.load(std::memory_order_relaxed)));
  }

  void probe() override {
    net::post(ws_.get_executor(), [self = this->shared_from_this()] { self->startProbe(); });
  }

  void flooded() override {
    net::post(ws_.get_executor(), [self = this->shared_from_this()] {
      if (self->life_ != Life::Open) return;
      self->ctx_.refusals.refuse(RefusalReason::Flood, self->slot_.client, self->query_.room,
                                 "host-queue");
      self->closeWith(kFloodCloseCode, "flood", "left");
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
    startKeepAlive();
    if (probePending_) sendProbe();
    if (!isHost()) {
      ctx_.metrics.phonesJoined.add();
      ctx_.metrics.phoneJoins.add();
      // The host hears of the phone before any of its messages.
      ctx_.rooms.phoneJoined(room_, std::static_pointer_cast<RoomPhone>(this->shared_from_this()));
    }
    doRead();
    if (closeNow) return closeWith(pendingClose_.code, pendingClose_.reason, pendingClose_.how);
    doWrite();
  }

  void heard() { lastHeard_.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed); }

  /// Any frame at all, control frames included, shows the peer is alive: it moves the silence
  /// deadline and the time the rooms see. Every peer is pinged each period.
  void startKeepAlive() {
    std::weak_ptr<RelaySession> weak = this->shared_from_this();
    const auto& o = ctx_.options;
    keepAlive_ = transport::KeepAlive::make(ws_.get_executor(), {o.pingPeriod, o.silenceTimeout, o.silenceTimeout},
                                            [weak] {
                                              if (auto self = weak.lock()) self->finish("dropped: silent");
                                            });
    transport::watchAlive(ws_, keepAlive_, transport::AliveOn::AnyFrame, [this] { heard(); });
    aliveNow();
    keepAlive_->startPings([weak](transport::KeepAlive::PingDone done) {
      if (auto self = weak.lock()) self->sendKeepAlive(std::move(done));
    });
  }

  /// A frame has come: the peer is alive now.
  void aliveNow() {
    heard();
    if (keepAlive_) keepAlive_->moveReadDeadline();
  }

  /// Host side: a second host asked for the room. A ping goes out now (once upgraded), and a
  /// host that sends nothing before the probe timeout gives the room up.
  void startProbe() {
    if (life_ == Life::Closing || life_ == Life::Ended || probing_) return;
    probing_ = true;
    probeSent_ = Clock::now();
    if (life_ == Life::Open) {
      sendProbe();
    } else {
      probePending_ = true;  // the upgrade's own deadline bounds an upgrade that never ends
    }
    probeTimer_.expires_after(ctx_.options.hostProbeTimeout);
    probeTimer_.async_wait([self = this->shared_from_this()](beast::error_code ec) {
      if (ec || self->life_ == Life::Ended) return;
      self->probing_ = false;
      if (probeFailed(self->lastHeard(), self->probeSent_)) self->finish("dropped: no answer to probe");
    });
  }

  void sendProbe() {
    probePending_ = false;
    // While a ping is still unwritten the link is stuck already; the probe timer decides.
    if (controlBusy_) return;
    controlBusy_ = true;
    ws_.async_ping({}, [self = this->shared_from_this()](beast::error_code) { self->controlBusy_ = false; });
  }

  /// Reads what has come of the current message; a message is handled once whole.
  void doRead() {
    ws_.async_read_some(buffer_, 0, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
      self->onRead(ec);
    });
  }

  void onRead(beast::error_code ec) {
    if (ec) return finish(life_ == Life::Closing ? closeHow_ : std::string_view("left"));
    aliveNow();
    if (!ws_.is_message_done()) return holdUnfinished();
    releaseUnfinished();
    if (!isHost() && life_ == Life::Open) {
      const double rate = ctx_.options.phoneRate;
      if (rate > 0 && !rateBucket_.take(rate, rate, Clock::now())) {
        ctx_.refusals.refuse(RefusalReason::Flood, slot_.client, query_.room, "rate");
        dropBuffer();
        closeWith(kFloodCloseCode, "flood", "left");
        return doRead();  // until the close answer
      }
      auto m = std::make_shared<RelayMessage>();
      m->payload = beast::buffers_to_string(buffer_.data());
      m->binary = ws_.got_binary();
      m->sender = std::static_pointer_cast<MessageSender>(this->shared_from_this());
      const auto size = static_cast<std::int64_t>(m->payload.size());
      if (ctx_.rooms.forward(room_, std::move(m))) {
        ctx_.metrics.forwardedMessages.add();
        ctx_.metrics.forwardedBytes.add(size);
      } else {
        ctx_.metrics.droppedMessages(DropReason::NoHost);  // the room has no host now
      }
    }
    // A host's own data messages have nowhere to go and are ignored.
    dropBuffer();
    doRead();
  }

  /// Part of a message has come. It must be whole by its deadline (from its first part; pings
  /// do not move it), and what it holds must fit the node's budget of unfinished bytes; else
  /// the connection is closed with 1008. While closing nothing more is kept.
  void holdUnfinished() {
    if (life_ != Life::Open) {
      dropBuffer();
      return doRead();
    }
    if (!unfinished_) {
      unfinished_ = true;
      messageTimer_.expires_after(ctx_.options.messageDeadline);
      messageTimer_.async_wait([self = this->shared_from_this()](beast::error_code ec) {
        if (ec || !self->unfinished_ || self->life_ != Life::Open) return;
        // The read in progress still fills the buffer: it is let go by the next read's end.
        self->closeUnfinished("deadline");
      });
    }
    const std::size_t capacity = buffer_.capacity();
    if (capacity > held_) {
      if (!ctx_.unfinished.take(capacity - held_)) {
        dropBuffer();
        closeUnfinished("budget");
        return doRead();
      }
      held_ = capacity;
    }
    doRead();
  }

  void closeUnfinished(const char* detail) {
    ctx_.refusals.refuse(RefusalReason::Unfinished, slot_.client, query_.room, detail);
    closeWith(kUnfinishedCloseCode, "unfinished message", "left");
  }

  /// Gives back the unfinished bytes this session holds and stops its message deadline.
  void releaseUnfinished() {
    if (held_ > 0) ctx_.unfinished.give(held_);
    held_ = 0;
    if (unfinished_) messageTimer_.cancel();
    unfinished_ = false;
  }

  /// Lets the read buffer go (only between reads): a large one is not kept for the next message.
  void dropBuffer() {
    buffer_.consume(buffer_.size());
    if (buffer_.capacity() > kKeptBuffer) buffer_.shrink_to_fit();
    releaseUnfinished();
  }

  /// Host side: queue one message; the phones that flood the queue are closed (host_queue.h).
  void enqueue(std::shared_ptr<const RelayMessage> m) {
    if (life_ == Life::Closing || life_ == Life::Ended) return;
    for (const auto& flooder : queue_.push(std::move(m))) flooder->flooded();
    if (life_ == Life::Open) doWrite();
  }

  /// Writes the next queued message unless one is on its way.
  void doWrite() {
    auto m = queue_.startWrite();
    if (!m) return;
    ws_.binary(m->binary);
    ws_.async_write(net::buffer(m->payload),
                    [self = this->shared_from_this(), m](beast::error_code ec, std::size_t) {
                      self->onWrite(ec);
                    });
  }

  void onWrite(beast::error_code ec) {
    queue_.finishWrite();
    if (ec) return finish("left");
    if (life_ == Life::Open) doWrite();
  }

  /// A ping to every peer; a host also gets an unsolicited pong, since a host that sends no
  /// pings of its own keeps its link only while pongs arrive.
  void sendKeepAlive(transport::KeepAlive::PingDone done) {
    // While the last one is still unwritten, or a close is on its way, the silence deadline
    // decides; the next period tries again.
    if (controlBusy_ || life_ != Life::Open) return done({});
    controlBusy_ = true;
    ws_.async_ping({}, [self = this->shared_from_this(), done = std::move(done)](beast::error_code ec) mutable {
      if (ec || !self->isHost() || self->life_ != Life::Open) {
        self->controlBusy_ = false;
        return done(ec);
      }
      self->ws_.async_pong({}, [self, done = std::move(done)](beast::error_code e) {
        self->controlBusy_ = false;
        done(e);
      });
    });
  }

  /// Closes with code and reason (a newer host took the room, or a phone floods): a close frame,
  /// or the bare transport when one cannot be sent; how is what the room log says.
  void closeWith(std::uint16_t code, const char* reason, std::string_view how) {
    switch (life_) {
      case Life::Upgrading:  // closed once upgraded; the first reason wins
        pendingClose_ = {code, reason, how};
        life_ = Life::CloseWhenUpgraded;
        return;
      case Life::Open: break;
      case Life::CloseWhenUpgraded:
      case Life::Closing:
      case Life::Ended: return;
    }
    life_ = Life::Closing;
    closeHow_ = how;
    if (controlBusy_) return finish(how);
    closeTimer_.expires_after(kCloseTimeout);
    closeTimer_.async_wait([self = this->shared_from_this()](beast::error_code ec) {
      if (!ec) self->finish(self->closeHow_);
    });
    websocket::close_reason why;
    why.code = code;
    why.reason = reason;
    ws_.async_close(why,
                    [self = this->shared_from_this()](beast::error_code) {
                      // The read loop ends when the answering close frame (or nothing) arrives.
                    });
  }

  /// The connection has ended: leave the room, stop the timers, close the socket.
  void finish(std::string_view how) {
    if (life_ == Life::Ended) return;
    // A phone has joined its room once upgraded (Closing when closed for flooding or a stop).
    const bool upgraded = life_ == Life::Open || life_ == Life::Closing;
    life_ = Life::Ended;
    if (isHost()) {
      ctx_.rooms.hostLeft(room_, this, how);
    } else {
      ctx_.rooms.phoneLeft(room_, upgraded, this);
    }
    // Messages not yet written are let go; the one being written stays until its write ends.
    const std::size_t unsent = queue_.dropWaiting();
    if (unsent > 0) ctx_.metrics.droppedMessages(DropReason::HostGone, static_cast<std::int64_t>(unsent));
    if (keepAlive_) keepAlive_->stop();
    closeTimer_.cancel();
    probeTimer_.cancel();
    releaseUnfinished();  // the buffer itself goes with the session, once its read has ended
    transport::closeLowest(ws_);
    (isHost() ? ctx_.metrics.hostsOpen : ctx_.metrics.phonesOpen).sub();
    if (!isHost() && upgraded) ctx_.metrics.phonesJoined.sub();
    ctx_.sessions.remove(this);  // the last one during a stop ends the stop
  }

  RelayContext& ctx_;
  websocket::stream<Stream> ws_;
  const RoomQuery query_;
  std::shared_ptr<Room> room_;
  ConnectionSlot slot_;
  net::steady_timer closeTimer_;
  net::steady_timer probeTimer_;
  net::steady_timer messageTimer_;  ///< the deadline of an unfinished message
  std::shared_ptr<transport::KeepAlive> keepAlive_;  ///< once upgraded
  beast::flat_buffer buffer_;
  HostQueue queue_;  ///< host side: the room's messages on their way
  std::atomic<Clock::rep> lastHeard_{0};  ///< read by the rooms from other threads
  Clock::time_point probeSent_{};
  TokenBucket rateBucket_;  ///< phone side: messages a second
  std::string_view closeHow_ = "left";
  /// The close a session replaced or stopped while upgrading gets once upgraded.
  struct PendingClose {
    std::uint16_t code = 0;
    const char* reason = "";
    std::string_view how;
  } pendingClose_;
  Life life_ = Life::Upgrading;
  bool probing_ = false;       ///< a probe's timer runs (host)
  bool probePending_ = false;  ///< a probe came while upgrading: ping once open
  bool controlBusy_ = false;  ///< a ping or unsolicited pong is being written
  bool unfinished_ = false;   ///< part of a message has come, not yet all of it
  std::size_t held_ = 0;      ///< bytes taken from the node's unfinished budget
};

/// Makes the session for a checked request and starts its upgrade.
template <class Stream>
void startSession(RelayContext& ctx, Stream stream, RoomQuery query,
                  std::shared_ptr<Room> phoneRoom, std::string secretHash, bool onePhone, ConnectionSlot slot,
                  transport::Request request) {
  std::make_shared<RelaySession<Stream>>(ctx, std::move(stream), std::move(query),
                                         std::move(phoneRoom), std::move(slot))
      ->start(std::move(request), secretHash, onePhone);
}

}  // namespace

void startWebSocketSession(RelayContext& ctx, PlainStream stream, RoomQuery query,
                           std::shared_ptr<Room> phoneRoom, std::string secretHash, bool onePhone, ConnectionSlot slot,
                           transport::Request request) {
  startSession(ctx, std::move(stream), std::move(query), std::move(phoneRoom), std::move(secretHash),
               onePhone, std::move(slot), std::move(request));
}

void startWebSocketSession(RelayContext& ctx, TlsStream stream, RoomQuery query,
                           std::shared_ptr<Room> phoneRoom, std::string secretHash, bool onePhone, ConnectionSlot slot,
                           transport::Request request) {
  startSession(ctx, std::move(stream), std::move(query), std::move(phoneRoom), std::move(secretHash),
               onePhone, std::move(slot), std::move(request));
}

}  // namespace verdalo::relay_service
