#include "e2e/record_tap.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "e2e/proc.h"

namespace verdalo::bench {

namespace {
/// A line that begins with this byte ends the reader thread; records are hex and never do.
constexpr char kQuit = 'q';
}  // namespace

RecordTap::RecordTap(std::string path, std::size_t capacity) : path_(std::move(path)), stamps_(capacity) {
  unlink(path_.c_str());
  if (mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo " + path_ + ": " + std::strerror(errno));
  // Read and write: opening never blocks, and with a writer always present (this one) the
  // reader never sees end of file while receivers come and go.
  fd_ = open(path_.c_str(), O_RDWR | O_CLOEXEC);
  if (fd_ < 0) throw std::runtime_error("open " + path_ + ": " + std::strerror(errno));
  reader_ = std::thread([this] { run(); });
}

RecordTap::~RecordTap() {
  const char quit[2] = {kQuit, '\n'};
  if (write(fd_, quit, 2) != 2) std::abort();
  reader_.join();
  close(fd_);
  unlink(path_.c_str());
}

bool RecordTap::waitFor(std::size_t n, int timeoutMs) const {
  const std::int64_t end = nowNs() + static_cast<std::int64_t>(timeoutMs) * 1000000;
  while (count() < n) {
    if (nowNs() > end) return false;
    usleep(200);
  }
  return true;
}

void RecordTap::run() {
  char buf[1 << 16];
  bool lineStart = true;
  std::size_t n = 0;
  for (;;) {
    const ssize_t got = read(fd_, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    // One stamp for the whole chunk: every line in it had arrived by this moment.
    const std::int64_t t = nowNs();
    for (ssize_t i = 0; i < got; ++i) {
      const char c = buf[i];
      if (lineStart) {
        if (c == kQuit) return;
        if (c != '0') strange_.fetch_add(1);
        lineStart = false;
      }
      if (c == '\n') {
        if (n < stamps_.size()) stamps_[n] = t;
        ++n;
        count_.store(n, std::memory_order_release);
        lineStart = true;
      }
    }
  }
}

}  // namespace verdalo::bench
