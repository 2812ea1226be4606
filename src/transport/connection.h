// An open connection as a listener sees it: counted from its accept while it holds its ticket,
// and something the listener can ask to close when it stops. No Beast, no Asio.
#pragma once

#include <atomic>
#include <cstddef>

namespace verdalo::transport {

/// One open connection that a listener can close. Both calls are safe from any thread.
class Connection {
 public:
  virtual ~Connection() = default;
  /// Closes now if waiting for a request, else once the answer in progress is written.
  virtual void closeWhenIdle() = 0;
  /// Closes the connection at once.
  virtual void closeNow() = 0;
};

class ConnectionTicket;

/// Open connections of one listener. Thread-safe.
class ConnectionCount {
 public:
  /// Connections open now.
  std::size_t open() const { return open_.load(std::memory_order_relaxed); }

 private:
  friend class ConnectionTicket;
  std::atomic<std::size_t> open_{0};
};

/// Keeps one connection counted from its accept until the ticket is destroyed. Move-only.
class ConnectionTicket {
 public:
  ConnectionTicket() = default;
  /// Counts one more connection in count; open() is then the count with it.
  explicit ConnectionTicket(ConnectionCount& count)
      : count_(&count), open_(count.open_.fetch_add(1, std::memory_order_relaxed) + 1) {}
  ConnectionTicket(ConnectionTicket&& o) noexcept : count_(o.count_), open_(o.open_) { o.count_ = nullptr; }
  ConnectionTicket& operator=(ConnectionTicket&& o) noexcept {
    if (this != &o) {
      release();
      count_ = o.count_;
      open_ = o.open_;
      o.count_ = nullptr;
    }
    return *this;
  }
  ConnectionTicket(const ConnectionTicket&) = delete;
  ConnectionTicket& operator=(const ConnectionTicket&) = delete;
  ~ConnectionTicket() { release(); }

  /// Open connections when this one was counted, itself included.
  std::size_t openAtAccept() const { return open_; }

 private:
  void release() {
    if (count_) count_->open_.fetch_sub(1, std::memory_order_relaxed);
    count_ = nullptr;
  }
  ConnectionCount* count_ = nullptr;
  std::size_t open_ = 0;
};

}  // namespace verdalo::transport
