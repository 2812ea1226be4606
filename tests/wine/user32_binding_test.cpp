// The win32 player's binding of user32: all three functions or none, the reason told once, and
// the real functions under Wine moving and reading the pointer of the Xvfb desktop.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/language.h"
#include "input/input.h"
#include "input/win32_player.h"

namespace {

using namespace verdalo::input;

/// Where Wine puts the pointer for a normalised coordinate: n × extent / 65536, truncated.
std::int64_t landing(std::int64_t origin, std::int64_t extent, std::int64_t pixel) {
  // Off-screen requests are pulled to the nearest edge pixel first, so the last reachable column
  // is origin + extent - 1.
  const auto clamped = std::min(std::max(pixel, origin), origin + extent - 1);
  // Both this step and the scaling back truncate, so the result can be one pixel short. With
  // origin 0, extent 1024 and pixel 100, n is 6399 (from 6399.9), and 6399 * 1024 / 65536 gives
  // 99.
  const auto n = static_cast<std::int64_t>(static_cast<double>(clamped - origin) * 65535.0 /
                                           static_cast<double>(extent));
  return origin + n * extent / 65536;
}

// The flag limits the search to the system directory, so a user32.dll beside the test program is
// not picked up.
HMODULE user32() { return LoadLibraryExW(L"user32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32); }

TEST(User32Binding, AllThreeFound) {
  std::string why;
  HMODULE lib = user32();
  ASSERT_NE(lib, nullptr);
  // The lookup takes a name-to-address function instead of a module, which lets the next test hide
  // one name while the others still resolve.
  const auto f = lookUpUser32([lib](const char* n) { return GetProcAddress(lib, n); }, why);
  EXPECT_NE(f.sendInput, nullptr);
  EXPECT_NE(f.getSystemMetrics, nullptr);
  EXPECT_NE(f.getCursorPos, nullptr);
  EXPECT_NE(f.enumDisplayMonitors, nullptr);
  EXPECT_EQ(why, "");
}

// Each round hides one name and resolves the rest for real. Null pointers throughout therefore
// show that addresses already found are dropped too, and the reason must name the hidden function.
TEST(User32Binding, OneMissingBindsNone) {
  // The expected reason below is Chinese text, so the language is fixed before the lookup builds
  // it.
  verdalo::base::setLanguage(verdalo::base::Language::kZh);
  for (const char* missing : {"SendInput", "GetSystemMetrics", "GetCursorPos"}) {
    std::string why;
    HMODULE lib = user32();
    const auto f = lookUpUser32(
        [&](const char* n) { return std::string(n) == missing ? nullptr : GetProcAddress(lib, n); }, why);
    EXPECT_EQ(f.sendInput, nullptr) << missing;
    EXPECT_EQ(f.getSystemMetrics, nullptr) << missing;
    EXPECT_EQ(f.getCursorPos, nullptr) << missing;
    EXPECT_EQ(f.enumDisplayMonitors, nullptr) << missing;
    EXPECT_EQ(why, std::string("user32.dll 中找不到 ") + missing);
  }
}

TEST(User32Binding, UnboundPlayerSaysWhyOnceAndDoesNothing) {
  verdalo::base::setLanguage(verdalo::base::Language::kZh);
  int binds = 0;
  std::vector<std::string> reports;
  // This binder counts its calls, gives a reason and returns an empty function table, which stands
  // for a failed binding without touching the real library.
  auto player = MakeWin32PlayerWith(
      [&](std::string& why) {
        ++binds;
        why = "user32.dll 中找不到 GetCursorPos";
        return User32Functions{};
      },
      [&](const std::string& why) { reports.push_back(why); });
  EXPECT_EQ(binds, 0);  // nothing is bound before the first use
  auto device = MakeRecordDevice(*player);
  POINT before{};
  ::GetCursorPos(&before);
  // The offset is nonzero on both axes, so a move that did get through would show when the system
  // pointer is read again.
  device->MoveAbs(before.x + 37, before.y + 23);
  device->ClickLeft();
  EXPECT_EQ(device->VirtualScreen().width, 0);
  const auto p = device->CursorPos();
  EXPECT_EQ(p.x, 0);
  EXPECT_EQ(p.y, 0);
  POINT after{};
  ::GetCursorPos(&after);
  EXPECT_EQ(after.x, before.x);
  EXPECT_EQ(after.y, before.y);
  // Four device calls were made, yet the binder ran once and one reason was reported: a failed
  // binding is remembered, not retried on each use.
  EXPECT_EQ(binds, 1);
  EXPECT_EQ(reports, std::vector<std::string>{"user32.dll 中找不到 GetCursorPos"});
}

TEST(User32Binding, RealUser32MovesAndReadsThePointer) {
  std::vector<std::string> reports;
  auto player = MakeWin32PlayerWith(bindSystemUser32, [&](const std::string& w) { reports.push_back(w); });
  auto device = MakeRecordDevice(*player);
  const auto screen = device->VirtualScreen();
  EXPECT_EQ(screen.width, ::GetSystemMetrics(SM_CXVIRTUALSCREEN));
  EXPECT_EQ(screen.height, ::GetSystemMetrics(SM_CYVIRTUALSCREEN));
  // The warm-up loop aims at offsets 40 and 80 from the origin, so the screen must be larger than
  // that for its targets to need no clamping.
  ASSERT_GT(screen.width, 100);
  ASSERT_GT(screen.height, 100);
  // The first inputs after start can be lost while Wine brings its desktop up: move until the
  // pointer answers before asserting anything.
  bool answered = false;
  for (int i = 0; i < 100 && !answered; ++i) {
    // The target alternates between offsets 40 and 80, so each try asks for a real movement and a
    // position left from the previous try does not count as an answer. A hundred tries of 50 ms
    // give about five seconds.
    const std::int64_t x = screen.left + 40 + 40 * (i % 2);
    device->MoveAbs(x, screen.top + 40);
    Sleep(50);
    const auto p = device->CursorPos();
    answered = p.x == landing(screen.left, screen.width, x) &&
               p.y == landing(screen.top, screen.height, screen.top + 40);
  }
  ASSERT_TRUE(answered) << "the pointer never followed SendInput";
  struct Case { std::int64_t x, y; };
  const Case cases[] = {
      {screen.left + 320, screen.top + 200},
      {screen.left + 1, screen.top + 1},
      {screen.left + screen.width - 1, screen.top + screen.height - 1},
      {screen.left - 500, screen.top + 5000},  // clamped to the bottom-left pixel
  };
  for (const auto& c : cases) {
    device->MoveAbs(c.x, c.y);
    Sleep(100);
    const auto p = device->CursorPos();
    // The expected value comes from the truncating formula, not from the requested pixel, because
    // an exact match with the request would fail wherever rounding loses a pixel.
    EXPECT_EQ(p.x, landing(screen.left, screen.width, c.x)) << "move to " << c.x << "," << c.y;
    EXPECT_EQ(p.y, landing(screen.top, screen.height, c.y)) << "move to " << c.x << "," << c.y;
    // This bound does not depend on the formula in landing: whatever the rounding, the pointer may
    // be at most one pixel from the clamped request.
    EXPECT_LE(std::abs(p.x - std::clamp(c.x, screen.left, screen.left + screen.width - 1)), 1);
    POINT sys{};
    ::GetCursorPos(&sys);
    // The player's reading is compared with a direct system call, so an error in its own
    // coordinate conversion cannot hide behind a matching move.
    EXPECT_EQ(sys.x, p.x);
    EXPECT_EQ(sys.y, p.y);
  }
  EXPECT_TRUE(reports.empty());
}

TEST(User32Binding, MonitorsAreTheDisplaysOfTheVirtualScreen) {
  auto player = MakeWin32PlayerWith(bindSystemUser32, [](const std::string&) {});
  auto device = MakeRecordDevice(*player);
  const auto screen = device->VirtualScreen();
  const auto monitors = device->Monitors();
  // Stopping here matters because with no monitors the extremes below would keep their INT64
  // starting values.
  ASSERT_FALSE(monitors.empty()) << "EnumDisplayMonitors told no monitor";
  // Every monitor lies on the virtual screen, and together they reach each of its edges.
  std::int64_t left = INT64_MAX, top = INT64_MAX, right = INT64_MIN, bottom = INT64_MIN;
  for (const auto& m : monitors) {
    EXPECT_GT(m.width, 0);
    EXPECT_GT(m.height, 0);
    EXPECT_GE(m.left, screen.left);
    EXPECT_GE(m.top, screen.top);
    EXPECT_LE(m.left + m.width, screen.left + screen.width);
    EXPECT_LE(m.top + m.height, screen.top + screen.height);
    // These four values grow into the bounding box of the monitors seen so far. Monitors spanning
    // 0 to 800 and 800 to 1366 give left 0 and right 1366.
    left = std::min(left, m.left);
    top = std::min(top, m.top);
    right = std::max(right, m.left + m.width);
    bottom = std::max(bottom, m.top + m.height);
  }
  // Equality on the four edges checks the bounding box only, so a layout with an uncovered corner
  // still passes.
  EXPECT_EQ(left, screen.left);
  EXPECT_EQ(top, screen.top);
  EXPECT_EQ(right, screen.left + screen.width);
  EXPECT_EQ(bottom, screen.top + screen.height);
}

}  // namespace
