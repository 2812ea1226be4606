// Whole transfers over the pipes a compositor hands out for clipboard data (Linux only).
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace verdalo::input {

/// Reads `fd` to its end, waiting at most `wait` in all; nothing when that time passes, the read
/// fails or more than `cap` bytes come. Does not close `fd`.
std::optional<std::string> ReadToEnd(int fd, std::size_t cap, std::chrono::milliseconds wait);

/// An event descriptor that wakes a thread waiting for it in poll.
class Waker {
 public:
  Waker();
  ~Waker();
  Waker(const Waker&) = delete;
  Waker& operator=(const Waker&) = delete;

  /// The descriptor to poll for POLLIN; -1 when none could be made (the poll then times out).
  int Fd() const { return fd_; }
  /// Wakes the waiting thread (or the next wait).
  void Wake();
  /// Takes the wake-ups that have come, after the poll.
  void Clear();

 private:
  int fd_;
};

/// Writes all of `bytes` to `fd` (a reader that goes away, or takes nothing for a second, ends
/// the write early, without a signal); false when not all was written. Leaves `fd` non-blocking
/// and open.
bool WriteAll(int fd, std::string_view bytes);

}  // namespace verdalo::input
