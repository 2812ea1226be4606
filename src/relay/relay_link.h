// The relay task of remote mode: dials the relay, reads the link, redials after every loss.
// Used by the process entry (src/main.cpp) only; see README.md here.
#pragma once

#include <chrono>
#include <memory>

#include "base/one_shot.h"
#include "server/server.h"

namespace verdalo::relay {

/// Runs relay tasks on one I/O thread of its own. Lives as long as the server it serves.
class RelayRunner {
 public:
  RelayRunner();
  /// Stops the I/O thread; pending tasks are dropped without running further steps.
  ~RelayRunner();
  RelayRunner(const RelayRunner&) = delete;
  RelayRunner& operator=(const RelayRunner&) = delete;

  /// Makes SetRemote(true) on `server` start a relay task (runRelay) here. builtInRelay: the
  /// server dials the relay built into the program (no -relay was given); the first time
  /// remote mode is switched on, a built-in relay that can never answer is said in the log.
  void attach(server::Server& server, bool builtInRelay = false);

  /// Starts one relay task for `server` with its stop signal; returns at once. The task dials
  /// server.RelayWSURL(), makes each successful link the current one if it is still the current
  /// task, dispatches every message, and pauses server.Options().relayPause (cut short by stop)
  /// before every new dial, until stop is given. Why a dial failed is logged once per change
  /// of reason.
  void runRelay(server::Server& server, std::shared_ptr<base::OneShot> stop);

  /// Lets every task end by its stop signal: the I/O thread is no longer kept alive and this
  /// waits up to `limit` for it to run out of work. True when it did, so every task has ended
  /// and freed what it held; no task may start afterwards. The stop signals must be given.
  bool finish(std::chrono::milliseconds limit);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace verdalo::relay
