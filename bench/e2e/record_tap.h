// The record tap: a FIFO that a receiver writes one line per injected record into, read by a
// thread that stamps each line with the time it arrived.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace verdalo::bench {

/// Creates a FIFO, keeps it open for reading (so a writer can open it at once and the reader
/// never sees end of file), and stamps every line that arrives.
class RecordTap {
 public:
  /// Makes the FIFO at path (removed again on destruction); room for `capacity` stamps.
  RecordTap(std::string path, std::size_t capacity);
  ~RecordTap();
  RecordTap(const RecordTap&) = delete;
  RecordTap& operator=(const RecordTap&) = delete;

  const std::string& path() const { return path_; }
  /// Lines seen so far.
  std::size_t count() const { return count_.load(std::memory_order_acquire); }
  /// Arrival time (CLOCK_MONOTONIC ns) of line i, valid for i < count().
  std::int64_t arrival(std::size_t i) const { return stamps_[i]; }
  /// Lines that did not look like a record of a mouse move (a wrong receiver or player).
  std::size_t strangeLines() const { return strange_.load(); }
  /// Waits until count() reaches n; false when timeoutMs passes first.
  bool waitFor(std::size_t n, int timeoutMs) const;

 private:
  void run();

  std::string path_;
  int fd_ = -1;
  std::vector<std::int64_t> stamps_;
  std::atomic<std::size_t> count_{0};
  std::atomic<std::size_t> strange_{0};
  std::thread reader_;
};

}  // namespace verdalo::bench
