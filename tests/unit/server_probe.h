// The tests' view behind the server record's verbs: its guarded fields, read under its lock, and
// the lock itself, for checks that no verb offers (a field's exact value, whether mu is free).
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "base/one_shot.h"
#include "server/server.h"

namespace verdalo::server {

/// Reads the server record's private state for tests; the record names it as its friend.
class ServerProbe {
 public:
  /// Makes `device` the one the record injects into, for a record made before its device.
  static void setDevice(Server& s, input::Device* device) { s.device = device; }
  /// The room code New made.
  static const std::string& roomCode(const Server& s) { return s.roomCode; }
  /// The record's lock itself.
  static std::mutex& mu(Server& s) { return s.mu; }
  static VirtualCursor cursor(Server& s) {
    std::lock_guard lock(s.mu);
    return {s.cursorX, s.cursorY};
  }
  static std::shared_ptr<ControlConnection> client(Server& s) {
    std::lock_guard lock(s.mu);
    return s.client;
  }
  static std::shared_ptr<ControlConnection> relayConn(Server& s) {
    std::lock_guard lock(s.mu);
    return s.relayConn;
  }
  static std::shared_ptr<base::OneShot> relayStop(Server& s) {
    std::lock_guard lock(s.mu);
    return s.relayStop;
  }
};

}  // namespace verdalo::server
