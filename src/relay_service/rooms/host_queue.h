// A host's queue of phone messages and the rule that bounds it: when a message would take what
// waits past the limit, the phone that holds most of it is closed and its waiting messages are
// let go; the host and every other phone stay. Pure: no socket, no clock.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <vector>

#include "relay_service/rooms/room_registry.h"

namespace verdalo::relay_service {

/// Bytes counted for each queued message besides its payload, so that a flood of tiny
/// messages is bounded too.
inline constexpr std::size_t kQueueOverheadBytes = 64;

/// The messages on their way to one host, in order: the one being written (if any) at the
/// front, the waiting ones behind it. Used on the host's strand only.
class HostQueue {
 public:
  /// maxBytes bounds the waiting messages together (payload plus kQueueOverheadBytes each);
  /// one message, however large, may always wait.
  explicit HostQueue(std::size_t maxBytes) : maxBytes_(maxBytes) {}

  /// Queues m at the back. While it would take the waiting bytes past the limit, the phone
  /// that holds most of them (m counted as its sender's) loses its waiting messages and is
  /// returned, to be closed; m is let go too when its own sender is returned. A message with
  /// no sender (the join notice) never closes anyone.
  std::vector<std::shared_ptr<MessageSender>> push(std::shared_ptr<const RelayMessage> m);

  /// The next message to write, now marked as being written; null when one is being written
  /// already or none waits.
  std::shared_ptr<const RelayMessage> startWrite();
  /// The message being written has gone (or its write failed): it leaves the queue.
  void finishWrite();
  /// Lets every waiting message go (not the one being written); returns how many went.
  std::size_t dropWaiting();

  /// Whether a message is being written.
  bool writing() const { return writing_; }
  /// Messages waiting behind the one being written.
  std::size_t waiting() const { return queue_.size() - (writing_ ? 1 : 0); }
  /// Bytes counted for the waiting messages.
  std::size_t waitingBytes() const;
  /// Every message in the queue, in order, the one being written first.
  const std::deque<std::shared_ptr<const RelayMessage>>& messages() const { return queue_; }

 private:
  std::shared_ptr<MessageSender> largestSender(const RelayMessage& incoming) const;
  void dropWaitingFrom(const MessageSender* sender);

  std::size_t maxBytes_;
  std::deque<std::shared_ptr<const RelayMessage>> queue_;
  std::size_t queuedBytes_ = 0;  ///< of every message in queue_
  bool writing_ = false;
};

}  // namespace verdalo::relay_service
