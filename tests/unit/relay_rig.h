// A server record with a relay runner attached and a recording device, for the relay link tests.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "protocol/status_document.h"
#include "relay/relay_link.h"
#include "server/server.h"
#include "unit/recording_device.h"

namespace verdalo::test_support {

using namespace std::chrono_literals;
using server::Server;
using relay::RelayRunner;
using Clock = std::chrono::steady_clock;

/// Pause before every new dial in these tests.
constexpr auto kPause = 300ms;
/// Dial budget in these tests (long enough for a loaded machine to dial loopback).
constexpr auto kBudget = 5000ms;

/// A server record with a relay runner attached; when the rig ends, remote mode is switched off
/// and every task is let end by its stop signal before the runner goes, so that everything a task
/// held is freed (LeakSanitizer checks it). The records outlive the runner, as in the program.
struct Rig {
  /// Changes the rig's settings (the short pause and `budget` already in place) before the record is made.
  using Tune = std::function<void(server::ServerOptions&)>;

  explicit Rig(const std::string& relayBase, std::chrono::milliseconds budget = kBudget, const Tune& tune = {})
      : budget(budget) {
    device = new RecordingDevice();
    server::ServerOptions options;
    options.relayPause = kPause;
    options.relayDialBudget = budget;
    if (tune) tune(options);
    auto s = Server::New(relayBase, server::Assets{}, *device, options);
    keep().push_back(s);
    server = s.get();
    runner = std::make_unique<RelayRunner>();
    runner->attach(*server);
  }
  ~Rig() {
    server->SetRemote(false);
    // A dial in progress ends at the latest at its budget; then the task sees its stop.
    EXPECT_TRUE(runner->finish(std::chrono::duration_cast<std::chrono::milliseconds>(budget + kWait)))
        << "a relay task did not end after remote mode was switched off";
    runner.reset();
  }

  bool linked() { return server->statusSnapshot().remoteConnected; }
  bool remote() { return server->RemoteEnabled(); }
  /// Waits until relayConnected equals `want`.
  bool waitLinked(bool want, Clock::duration timeout = kWait) {
    return waitUntil([&] { return linked() == want; }, timeout);
  }

  static std::vector<std::shared_ptr<Server>>& keep() {
    static auto* v = new std::vector<std::shared_ptr<Server>>();
    return *v;
  }

  std::chrono::milliseconds budget;
  RecordingDevice* device;
  Server* server;
  std::unique_ptr<RelayRunner> runner;
};

}  // namespace verdalo::test_support
