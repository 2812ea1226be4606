// A host's bounded queue of phone messages.
#include "relay_service/rooms/host_queue.h"

#include <algorithm>
#include <utility>

namespace verdalo::relay_service {

namespace {

// Additions to and subtractions from queuedBytes_ all use this size, so the total is back at 0
// when the queue is empty.
std::size_t counted(const RelayMessage& m) { return m.payload.size() + kQueueOverheadBytes; }

}  // namespace

std::vector<std::shared_ptr<MessageSender>> HostQueue::push(std::shared_ptr<const RelayMessage> m) {
  std::vector<std::shared_ptr<MessageSender>> closed;
  const std::size_t size = counted(*m);
  // The message being written is on its way and not counted; behind it, one message, however
  // large, may always wait, and more may not pass the limit together.
  while (waitingBytes() > 0 && waitingBytes() + size > maxBytes_) {
    // With a limit of 1000, A holding 600 and B 300, a message of 200 from B raises B to 500, so A
    // is picked and dropped; then 300 + 200 fits.
    auto flooder = largestSender(*m);
    // No living sender is left to close, so m is queued all the same.
    if (!flooder) break;
    dropWaitingFrom(flooder.get());
    closed.push_back(flooder);
    // m is not in the queue yet, so returning here is enough to let it go.
    if (flooder == m->sender.lock()) return closed;
  }
  queuedBytes_ += size;
  queue_.push_back(std::move(m));
  return closed;
}

std::shared_ptr<const RelayMessage> HostQueue::startWrite() {
  if (writing_ || queue_.empty()) return nullptr;
  writing_ = true;
  // The message stays at the front until finishWrite, which needs it there to subtract its size.
  return queue_.front();
}

void HostQueue::finishWrite() {
  if (!writing_) return;
  writing_ = false;
  queuedBytes_ -= counted(*queue_.front());
  queue_.pop_front();
}

std::size_t HostQueue::dropWaiting() {
  const auto first = queue_.begin() + (writing_ ? 1 : 0);
  const auto n = static_cast<std::size_t>(queue_.end() - first);
  for (auto it = first; it != queue_.end(); ++it) queuedBytes_ -= counted(**it);
  queue_.erase(first, queue_.end());
  return n;
}

std::size_t HostQueue::waitingBytes() const {
  if (!writing_) return queuedBytes_;
  return queuedBytes_ - counted(*queue_.front());
}

std::shared_ptr<MessageSender> HostQueue::largestSender(const RelayMessage& incoming) const {
  std::vector<std::pair<std::shared_ptr<MessageSender>, std::size_t>> bySender;
  auto add = [&](const RelayMessage& r) {
    auto sender = r.sender.lock();
    if (!sender) return;
    for (auto& [s, n] : bySender) {
      if (s == sender) {
        n += counted(r);
        return;
      }
    }
    bySender.emplace_back(std::move(sender), counted(r));
  };
  for (auto it = queue_.begin() + (writing_ ? 1 : 0); it != queue_.end(); ++it) add(**it);
  add(incoming);
  std::shared_ptr<MessageSender> most;
  std::size_t mostBytes = 0;
  for (auto& [s, n] : bySender) {
    // The strict comparison settles a tie for the sender whose waiting message comes first in the
    // queue.
    if (n > mostBytes) {
      most = s;
      mostBytes = n;
    }
  }
  return most;
}

void HostQueue::dropWaitingFrom(const MessageSender* sender) {
  const auto first = queue_.begin() + (writing_ ? 1 : 0);
  const auto kept = std::stable_partition(first, queue_.end(), [&](const auto& q) {
    // A message whose sender is gone yields null here and is kept. The stable partition keeps the
    // remaining messages in order.
    return q->sender.lock().get() != sender;
  });
  for (auto it = kept; it != queue_.end(); ++it) queuedBytes_ -= counted(**it);
  queue_.erase(kept, queue_.end());
}

}  // namespace verdalo::relay_service
