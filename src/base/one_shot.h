// A value-less signal that is closed at most once and wakes every waiter.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace verdalo::base {

/// One-shot signal: open until closed, never reopened.
class OneShot {
 public:
  /// Closes the signal; true only for the call that actually closed it.
  bool Close() {
    std::vector<std::function<void()>> callbacks;
    {
      std::lock_guard lock(m_);
      if (closed_) return false;
      closed_ = true;
      callbacks.swap(callbacks_);
    }
    cv_.notify_all();
    for (auto& f : callbacks) f();
    return true;
  }

  bool IsClosed() {
    std::lock_guard lock(m_);
    return closed_;
  }

  /// Blocks until the signal is closed.
  void Wait() {
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return closed_; });
  }

  /// Runs f once when the signal closes (at once, on this thread, if it already has).
  void OnClose(std::function<void()> f) {
    {
      std::lock_guard lock(m_);
      if (!closed_) {
        callbacks_.push_back(std::move(f));
        return;
      }
    }
    f();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool closed_ = false;
  std::vector<std::function<void()>> callbacks_;
};

}  // namespace verdalo::base
