// The input device of the in-process tests: it records every input call as text, with the time it
// was made, and lets a test wait for calls.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "input/input.h"
#include "lib/wait.h"

namespace verdalo::test_support {

/// Records each input call as text such as "MoveAbs(110,95)" or "LeftUp", with the time it was
/// made; safe from any thread. CursorPos answers the position set by setPointer.
class RecordingDevice : public input::Device {
 public:
  using Clock = std::chrono::steady_clock;
  /// One input call and when it was made.
  struct Call {
    std::string name;
    Clock::time_point at;
  };

  /// Every call so far, in order.
  std::vector<Call> calls() {
    std::lock_guard lock(m_);
    return calls_;
  }

  /// The text of every call so far, in order.
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& c : calls()) out.push_back(c.name);
    return out;
  }

  /// Calls that match `name`: the whole text ("MoveAbs(105,98)") or, for a name without
  /// arguments, the operation ("MoveAbs" matches every MoveAbs call).
  std::size_t count(const std::string& name) {
    std::lock_guard lock(m_);
    return static_cast<std::size_t>(
        std::count_if(calls_.begin(), calls_.end(), [&](const Call& c) { return matches(c.name, name); }));
  }

  /// Waits until `times` calls have matched `name` (as in count); the time of the last of them,
  /// or nullopt after `timeout`.
  std::optional<Clock::time_point> waitFor(const std::string& name, std::size_t times = 1,
                                           Clock::duration timeout = kWait) {
    std::unique_lock lock(m_);
    std::optional<Clock::time_point> at;
    cv_.wait_for(lock, timeout, [&] {
      std::size_t seen = 0;
      for (const auto& c : calls_) {
        if (matches(c.name, name) && ++seen == times) {
          at = c.at;
          return true;
        }
      }
      return false;
    });
    return at;
  }

  /// The position CursorPos answers from now on.
  void setPointer(std::int64_t x, std::int64_t y) {
    std::lock_guard lock(m_);
    pointer_ = {x, y};
  }

  /// Checks `holds` at every call from now on (no check when empty); see failedChecks.
  void checkEachCall(std::function<bool()> holds) {
    std::lock_guard lock(m_);
    check_ = std::move(holds);
  }
  /// Calls at which the check of checkEachCall did not hold.
  int failedChecks() {
    std::lock_guard lock(m_);
    return failedChecks_;
  }

  /// The desktop and monitors the device reports from now on.
  void setDesktop(input::Rect desktop, std::vector<input::Rect> monitors) {
    std::lock_guard lock(m_);
    desktop_ = desktop;
    monitors_ = std::move(monitors);
  }

  // The desktop and the monitors are read on every move; they are not calls worth recording.
  input::Rect VirtualScreen() override {
    std::lock_guard lock(m_);
    return desktop_;
  }
  std::vector<input::Rect> Monitors() override {
    std::lock_guard lock(m_);
    return monitors_;
  }
  input::Point CursorPos() override {
    note("CursorPos");
    std::lock_guard lock(m_);
    return pointer_;
  }
  void MoveAbs(std::int64_t x, std::int64_t y) override {
    note("MoveAbs(" + std::to_string(x) + "," + std::to_string(y) + ")");
  }
  void LeftDown() override { note("LeftDown"); }
  void LeftUp() override { note("LeftUp"); }
  void RightDown() override { note("RightDown"); }
  void RightUp() override { note("RightUp"); }
  void ClickLeft() override { note("ClickLeft"); }
  void ClickRight() override { note("ClickRight"); }
  void MidClick() override { note("MidClick"); }
  void DoubleClickLeft() override { note("DoubleClickLeft"); }
  void Wheel(std::int32_t a) override { note("Wheel(" + std::to_string(a) + ")"); }
  void HWheel(std::int32_t a) override { note("HWheel(" + std::to_string(a) + ")"); }
  void CtrlWheel(std::int32_t a) override { note("CtrlWheel(" + std::to_string(a) + ")"); }
  void Key(std::uint16_t vk) override { note("Key(" + std::to_string(vk) + ")"); }
  void Hotkey(int mods, std::uint16_t vk) override {
    note("Hotkey(" + std::to_string(mods) + "," + std::to_string(vk) + ")");
  }
  void TypeText(std::string_view utf8) override { note("TypeText(" + std::string(utf8) + ")"); }

 private:
  static bool matches(const std::string& call, const std::string& name) {
    return call == name || (call.size() > name.size() && call.compare(0, name.size(), name) == 0 &&
                            call[name.size()] == '(' && name.find('(') == std::string::npos);
  }

  void note(std::string call) {
    const auto at = Clock::now();
    std::function<bool()> check;
    {
      std::lock_guard lock(m_);
      check = check_;
    }
    // Outside the lock: the check may wait for other threads.
    const bool failed = check && !check();
    {
      std::lock_guard lock(m_);
      if (failed) ++failedChecks_;
      calls_.push_back({std::move(call), at});
    }
    cv_.notify_all();
  }

  std::mutex m_;
  std::condition_variable cv_;
  std::vector<Call> calls_;
  input::Point pointer_{100, 100};
  input::Rect desktop_{0, 0, 1920, 1080};
  std::vector<input::Rect> monitors_;
  std::function<bool()> check_;
  int failedChecks_ = 0;
};

}  // namespace verdalo::test_support
