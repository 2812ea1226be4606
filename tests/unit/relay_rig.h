// A server record with a relay runner attached and a recording device, for the relay link tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "protocol/status_document.h"
#include "relay/relay_link.h"
#include "server/server.h"
#include "unit/call_text_device.h"

namespace verdalo::test_support {

using namespace std::chrono_literals;
using server::Server;
using relay::RelayRunner;
using Clock = std::chrono::steady_clock;

/// Pause before every new dial in these tests.
constexpr auto kPause = 300ms;
/// Dial budget in these tests (long enough for a loaded machine to dial loopback).
constexpr auto kBudget = 5000ms;
/// The longest any awaited event may take on a busy machine; only a fault takes this long.
constexpr auto kWait = 20s;

/// Records each input call by name; the pointer position it reports can be changed.
class RecordingDevice : public CallTextDevice {
 public:
  std::vector<std::string> names() {
    std::lock_guard lock(m_);
    return calls_;
  }

  std::size_t count(const std::string& name) {
    auto n = names();
    return static_cast<std::size_t>(std::count(n.begin(), n.end(), name));
  }

  /// Waits until `name` has been called at least `times` times.
  bool waitFor(const std::string& name, std::size_t times = 1, Clock::duration timeout = kWait) {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, timeout, [&] {
      return static_cast<std::size_t>(std::count(calls_.begin(), calls_.end(), name)) >= times;
    });
  }

  void setPointer(int x, int y) {
    std::lock_guard lock(m_);
    pointer_ = {x, y};
  }

 private:
  input::Point pointer() override {
    std::lock_guard lock(m_);
    return pointer_;
  }
  void note(std::string name) override {
    {
      std::lock_guard lock(m_);
      calls_.push_back(std::move(name));
    }
    cv_.notify_all();
  }

  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::string> calls_;
  input::Point pointer_{100, 100};
};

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
    const auto end = Clock::now() + timeout;
    while (Clock::now() < end) {
      if (linked() == want) return true;
      std::this_thread::sleep_for(5ms);
    }
    return linked() == want;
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
