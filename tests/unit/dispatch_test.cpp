// Dispatch tables: control messages against the device that records every input call.
// CTest labels: tsan
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "input/input.h"
#include "server/server.h"
#include "unit/recording_device.h"
#include "unit/server_probe.h"

namespace verdalo::server {
namespace {

// Whether another thread can take the server's mu right now (a thread may not try_lock a mutex
// it holds itself).
bool muIsFree(Server& server) {
  bool free = false;
  std::thread([&] {
    std::mutex& mu = ServerProbe::mu(server);
    if (mu.try_lock()) {
      free = true;
      mu.unlock();
    }
  }).join();
  return free;
}

// The recording device, noting any call made while the server's mu is held.
class MuCheckedDevice : public test_support::RecordingDevice {
 public:
  explicit MuCheckedDevice(Server& server) {
    setPointer(0, 0);
    checkEachCall([&server] { return muIsFree(server); });
  }
  bool calledUnderMu() { return failedChecks() > 0; }
};

struct Row {
  const char* name;
  double sens;
  double startX, startY;
  std::vector<std::string> messages;
  std::vector<std::string> want;
  double endX, endY;
  input::Rect desktop = {0, 0, 1920, 1080};  ///< the virtual desktop
  std::vector<input::Rect> monitors = {};    ///< the monitors the platform tells, if any
};

// Four 1920 x 1080 monitors around the origin, so that negative positions lie on the desktop.
constexpr input::Rect kAroundOrigin{-1920, -1080, 3840, 2160};
// The last fraction inside pixel 1919: the virtual cursor stops there at the right edge.
const double kRightEdge = std::nextafter(1920.0, 0.0);
// A 1920 x 1080 monitor and a 1280 x 720 one to its right, tops aligned: the bounding box
// 3200 x 1080 has a corner (x 1920 and on, y 720 and on) that no monitor shows.
const std::vector<input::Rect> kTwoMonitors = {{0, 0, 1920, 1080}, {1920, 0, 1280, 720}};

using V = std::vector<std::string>;

const std::vector<Row> kRows = {
    // Pointer motion: product first, then sum; truncation toward zero for MoveAbs.
    {"move sens 1", 1, 100, 100, {R"({"t":"move","dx":10,"dy":-5})"}, {"MoveAbs(110,95)"}, 110, 95},
    {"move sens 2.5", 2.5, 100, 100, {R"({"t":"move","dx":10,"dy":-5})"}, {"MoveAbs(125,87)"}, 125,
     87.5},
    {"move truncates toward zero", 1, 0, 0, {R"({"t":"move","dx":-0.5,"dy":3.99})"},
     {"MoveAbs(0,3)"}, -0.5, 3.99, kAroundOrigin},
    {"move truncates negatives up", 1, 0, 0, {R"({"t":"move","dx":100.9,"dy":-10.7})"},
     {"MoveAbs(100,-10)"}, 100.9, -10.7, kAroundOrigin},
    {"fractions accumulate", 1, 100, 100,
     V(4, R"({"t":"move","dx":0.5})"),
     {"MoveAbs(100,100)", "MoveAbs(101,100)", "MoveAbs(101,100)", "MoveAbs(102,100)"}, 102, 100},
    // The virtual cursor stays on the desktop, keeping its fraction inside the edge pixel, so the
    // way back starts at once.
    {"virtual cursor stops at the edge", 1, 1900, 100,
     {R"({"t":"move","dx":500})", R"({"t":"move","dx":-100})"},
     {"MoveAbs(1919,100)", "MoveAbs(1819,100)"}, kRightEdge - 100, 100},
    {"three slides past the left edge, then 100 px back in ten steps", 1, 200, 500,
     {R"({"t":"move","dx":-700})", R"({"t":"move","dx":-700})", R"({"t":"move","dx":-700})",
      R"({"t":"move","dx":10})", R"({"t":"move","dx":10})", R"({"t":"move","dx":10})",
      R"({"t":"move","dx":10})", R"({"t":"move","dx":10})", R"({"t":"move","dx":10})",
      R"({"t":"move","dx":10})", R"({"t":"move","dx":10})", R"({"t":"move","dx":10})",
      R"({"t":"move","dx":10})"},
     {"MoveAbs(0,500)", "MoveAbs(0,500)", "MoveAbs(0,500)", "MoveAbs(10,500)", "MoveAbs(20,500)",
      "MoveAbs(30,500)", "MoveAbs(40,500)", "MoveAbs(50,500)", "MoveAbs(60,500)", "MoveAbs(70,500)",
      "MoveAbs(80,500)", "MoveAbs(90,500)", "MoveAbs(100,500)"},
     100, 500},
    {"top and bottom edges too", 1, 100, 1000,
     {R"({"t":"move","dy":900.5})", R"({"t":"move","dy":-0.5})", R"({"t":"move","dy":-5000})",
      R"({"t":"move","dy":7.25})"},
     {"MoveAbs(100,1079)", "MoveAbs(100,1079)", "MoveAbs(100,0)", "MoveAbs(100,7)"}, 100, 7.25},
    {"desktop left of the primary monitor", 1, -1000, 0, {R"({"t":"move","dx":-5000,"dy":-1})",
      R"({"t":"move","dx":20.5})"},
     {"MoveAbs(-1920,0)", "MoveAbs(-1899,0)"}, -1899.5, 0, {-1920, 0, 3840, 1080}},
    // With the monitors told, a corner of the bounding box that no monitor shows is no place
    // for the cursor: it goes to the nearest point of the nearest monitor.
    {"corner no monitor shows", 1, 2500, 700,
     {R"({"t":"move","dy":200})", R"({"t":"move","dy":-100})"},
     {"MoveAbs(2500,719)", "MoveAbs(2500,619)"}, 2500, std::nextafter(720.0, 0.0) - 100,
     {0, 0, 3200, 1080}, kTwoMonitors},
    {"crossing from one monitor to the other", 1, 1900, 1000,
     {R"({"t":"move","dx":100,"dy":-400})", R"({"t":"move","dx":400,"dy":400})"},
     {"MoveAbs(2000,600)", "MoveAbs(2400,719)"}, 2400, std::nextafter(720.0, 0.0),
     {0, 0, 3200, 1080}, kTwoMonitors},
    {"between monitors the nearer one wins", 1, 1000, 1000,
     {R"({"t":"move","dx":1100,"dy":60})"}, {"MoveAbs(1919,1060)"}, kRightEdge, 1060,
     {0, 0, 3200, 1080}, kTwoMonitors},
    {"move without deltas still moves", 1, 7.9, -7.9, {R"({"t":"move"})"}, {"MoveAbs(7,-7)"}, 7.9,
     -7.9, kAroundOrigin},
    {"no delta carries over", 1, 100, 100, {R"({"t":"move","dx":5,"dy":5})", R"({"t":"move"})"},
     {"MoveAbs(105,105)", "MoveAbs(105,105)"}, 105, 105},
    {"product rounded before the sum", 0.1, 100, 0, {R"({"t":"move","dx":8.14})"},
     {"MoveAbs(100,0)"}, 0x1.934189374bc6ap+6, 0},
    {"sens scales dy too", 0.5, 0, 0, {R"({"t":"move","dx":3,"dy":-3})"}, {"MoveAbs(1,-1)"}, 1.5,
     -1.5, kAroundOrigin},
    {"invalid move changes nothing", 1, 5, 5,
     {R"({"t":"move","dx":1e400})", R"({"t":"move","dx":1,"dy":"2"})", R"({"t":"move","dx":1)"},
     {}, 5, 5},
    // Far beyond any desktop: MoveAbs still gets a defined integer.
    {"overflow to infinity stops at the edges", 20, 0, 0, {R"({"t":"move","dx":1e308,"dy":-1e308})"},
     {"MoveAbs(1919,0)"}, kRightEdge, 0},
    // Buttons.
    {"down", 1, 0, 0, {R"({"t":"down"})"}, {"LeftDown"}, 0, 0},
    {"up", 1, 0, 0, {R"({"t":"up"})"}, {"LeftUp"}, 0, 0},
    {"rdown then rup", 1, 0, 0, {R"({"t":"rdown"})", R"({"t":"rup"})"}, {"RightDown", "RightUp"}, 0,
     0},
    {"click", 1, 0, 0, {R"({"t":"click"})"}, {"ClickLeft"}, 0, 0},
    {"rclick", 1, 0, 0, {R"({"t":"rclick"})"}, {"ClickRight"}, 0, 0},
    {"dbl", 1, 0, 0, {R"({"t":"dbl"})"}, {"DoubleClickLeft"}, 0, 0},
    {"mclick", 1, 0, 0, {R"({"t":"mclick"})"}, {"MidClick"}, 0, 0},
    {"buttons ignore deltas", 1, 3, 4, {R"({"t":"click","dx":50,"dy":50})"}, {"ClickLeft"}, 3, 4},
    // Wheel: vertical first, then horizontal; zero test before scaling.
    {"wheel down", 1, 0, 0, {R"({"t":"wheel","dy":10})"}, {"Wheel(-60)"}, 0, 0},
    {"wheel both axes", 1, 0, 0, {R"({"t":"wheel","dy":-10,"dx":3})"}, {"Wheel(60)", "HWheel(18)"},
     0, 0},
    {"horizontal after vertical", 1, 0, 0, {R"({"t":"wheel","dx":3,"dy":-10})"},
     {"Wheel(60)", "HWheel(18)"}, 0, 0},
    {"wheel bounded", 1, 0, 0, {R"({"t":"wheel","dy":1000})", R"({"t":"wheel","dy":-1e300})"},
     {"Wheel(-2000)", "Wheel(2000)"}, 0, 0},
    {"hwheel bounded", 1, 0, 0, {R"({"t":"wheel","dx":1000})", R"({"t":"wheel","dx":-1000})"},
     {"HWheel(2000)", "HWheel(-2000)"}, 0, 0},
    {"tiny hwheel sends zero", 1, 0, 0, {R"({"t":"wheel","dy":5,"dx":0.1})"},
     {"Wheel(-30)", "HWheel(0)"}, 0, 0},
    {"tiny wheel sends zero", 1, 0, 0, {R"({"t":"wheel","dy":1e-300})"}, {"Wheel(0)"}, 0, 0},
    {"wheel truncates", 1, 0, 0, {R"({"t":"wheel","dy":333.33,"dx":-0.3})"},
     {"Wheel(-1999)", "HWheel(-1)"}, 0, 0},
    {"wheel nothing", 1, 0, 0, {R"({"t":"wheel"})", R"({"t":"wheel","dx":0,"dy":-0})"}, {}, 0, 0},
    {"wheel ignores sens", 2.5, 0, 0, {R"({"t":"wheel","dy":1})"}, {"Wheel(-6)"}, 0, 0},
    // Zoom: Ctrl with wheel, zero test on the scaled amount before truncation.
    {"zoom in", 1, 0, 0, {R"({"t":"zoom","dx":1})"}, {"CtrlWheel(120)"}, 0, 0},
    {"zoom out", 1, 0, 0, {R"({"t":"zoom","dx":-1})"}, {"CtrlWheel(-120)"}, 0, 0},
    {"zoom bounded", 1, 0, 0, {R"({"t":"zoom","dx":1000})", R"({"t":"zoom","dx":-1000})"},
     {"CtrlWheel(40000)", "CtrlWheel(-40000)"}, 0, 0},
    {"zoom truncates", 1, 0, 0, {R"({"t":"zoom","dx":2.999})", R"({"t":"zoom","dx":0.005})"},
     {"CtrlWheel(359)", "CtrlWheel(0)"}, 0, 0},
    {"zoom nothing", 1, 0, 0,
     {R"({"t":"zoom","dx":0})", R"({"t":"zoom"})", R"({"t":"zoom","dy":1})"}, {}, 0, 0},
    // Keys and text.
    {"vk backspace", 1, 0, 0, {R"({"t":"vk","code":8})"}, {"Key(8)"}, 0, 0},
    {"vk top of range", 1, 0, 0, {R"({"t":"vk","code":65535})"}, {"Key(65535)"}, 0, 0},
    {"vk nothing", 1, 0, 0,
     {R"({"t":"vk","code":0})", R"({"t":"vk"})", R"({"t":"vk","code":65536})",
      R"({"t":"vk","code":-1})", R"({"t":"vk","code":8.5})", R"({"t":"vk","code":8.0})"},
     {}, 0, 0},
    {"key text", 1, 0, 0, {"{\"t\":\"key\",\"text\":\"h\xC3\xA9llo\"}"}, {"TypeText(h\xC3\xA9llo)"},
     0, 0},
    {"key escapes", 1, 0, 0, {R"({"t":"key","text":"a\n\ud83d\ude00"})"},
     {"TypeText(a\n\xF0\x9F\x98\x80)"}, 0, 0},
    {"key nothing", 1, 0, 0, {R"({"t":"key","text":""})", R"({"t":"key"})"}, {}, 0, 0},
    // Combos are case-sensitive.
    {"nextapp", 1, 0, 0, {R"({"t":"combo","name":"nextapp"})"}, {"Hotkey(2,9)"}, 0, 0},
    {"prevapp", 1, 0, 0, {R"({"t":"combo","name":"prevapp"})"}, {"Hotkey(6,9)"}, 0, 0},
    {"taskview", 1, 0, 0, {R"({"t":"combo","name":"taskview"})"}, {"Hotkey(8,9)"}, 0, 0},
    {"showdesktop", 1, 0, 0, {R"({"t":"combo","name":"showdesktop"})"}, {"Hotkey(8,68)"}, 0, 0},
    {"combo nothing", 1, 0, 0,
     {R"({"t":"combo","name":"NextApp"})", R"({"t":"combo","name":""})", R"({"t":"combo"})",
      R"({"t":"combo","name":"nextapp "})"},
     {}, 0, 0},
    // Selection is byte for byte; keys match without regard to case; invalid drops whole.
    {"type is case-sensitive", 1, 10, 10,
     {R"({"t":"Move","dx":5})", R"({"t":"move ","dx":5})", R"({"t":"CLICK"})", R"({"t":""})",
      R"({})", "null", R"({"t":"scroll"})"},
     {}, 10, 10},
    {"key case ignored", 1, 0, 0, {R"({"T":"click"})", R"({"T":"move","DX":2,"Dy":3})"},
     {"ClickLeft", "MoveAbs(2,3)"}, 2, 3},
    {"wrong type drops", 1, 0, 0, {R"({"t":"click","dx":"1"})"}, {}, 0, 0},
    {"unknown key ignored", 1, 0, 0, {R"({"t":"click","extra":[1,2]})"}, {"ClickLeft"}, 0, 0},
    {"trailing data drops", 1, 0, 0, {R"({"t":"click"}x)"}, {}, 0, 0},
    {"array drops", 1, 0, 0, {R"([{"t":"click"}])"}, {}, 0, 0},
    {"byte order mark drops", 1, 0, 0, {"\xEF\xBB\xBF{\"t\":\"click\"}"}, {}, 0, 0},
};

TEST(Dispatch, KnownAnswers) {
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.name);
    Server server;
    MuCheckedDevice device(server);
    ServerProbe::setDevice(server, &device);
    device.setDesktop(row.desktop, row.monitors);
    server.setSensitivity(row.sens);
    server.setVirtualCursor(row.startX, row.startY);
    for (const auto& m : row.messages) server.dispatch(m);
    EXPECT_EQ(device.names(), row.want);
    EXPECT_EQ(ServerProbe::cursor(server).x, row.endX);
    EXPECT_EQ(ServerProbe::cursor(server).y, row.endY);
    EXPECT_FALSE(device.calledUnderMu());
  }
}

TEST(Dispatch, PhoneJoinedRereadsThePointer) {
  Server server;
  MuCheckedDevice device(server);
  ServerProbe::setDevice(server, &device);
  server.setVirtualCursor(9000, -50);
  device.setPointer(640, 480);
  server.dispatch(R"({"t":"phone_joined"})");
  EXPECT_EQ(ServerProbe::cursor(server).x, 640);
  EXPECT_EQ(ServerProbe::cursor(server).y, 480);
  server.dispatch(R"({"t":"move","dx":1})");
  EXPECT_EQ(device.names(), (V{"CursorPos", "MoveAbs(641,480)"}));
  // The pointer read happened with mu free.
  EXPECT_FALSE(device.calledUnderMu());
}

TEST(Dispatch, PhoneJoinedTakesNegativePointerPositions) {
  Server server;
  MuCheckedDevice device(server);
  ServerProbe::setDevice(server, &device);
  server.setVirtualCursor(0.75, 0);
  device.setPointer(-1280, -3);
  server.dispatch(R"({"t":"phone_joined","dx":5})");
  EXPECT_EQ(ServerProbe::cursor(server).x, -1280);
  EXPECT_EQ(ServerProbe::cursor(server).y, -3);
  EXPECT_EQ(device.names(), V{"CursorPos"});
}

TEST(Dispatch, InfiniteStepsStopAtTheEdges) {
  Server server;
  MuCheckedDevice device(server);
  ServerProbe::setDevice(server, &device);
  server.setSensitivity(20);
  server.dispatch(R"({"t":"move","dx":1e308})");
  server.dispatch(R"({"t":"move","dx":-1e308})");  // the edge minus infinity: the other edge
  EXPECT_EQ(device.names(), (V{"MoveAbs(1919,0)", "MoveAbs(0,0)"}));
}

TEST(Dispatch, DesktopWithoutAreaLeavesTheCursorUnbounded) {
  Server server;
  MuCheckedDevice device(server);
  ServerProbe::setDevice(server, &device);
  device.setDesktop({0, 0, 0, 0}, {});
  server.setVirtualCursor(5, 5);
  server.dispatch(R"({"t":"move","dx":-10,"dy":3})");
  EXPECT_EQ(device.names(), V{"MoveAbs(-5,8)"});
}

// [what, pointer when the next move comes, virtual cursor's x afterwards, call list]: after a
// pause the pointer is read; the move continues from it only if it is not where the last move
// put it (one pixel off still counts as the same place).
struct PauseRow {
  const char* name;
  input::Point pointer;
  std::vector<std::string> want;
};

TEST(Dispatch, AMoveAfterAPauseContinuesFromTheRealPointer) {
  const std::vector<PauseRow> rows = {
      {"moved by the PC's own mouse", {1500, 900}, {"MoveAbs(532,499)", "CursorPos", "MoveAbs(1510,900)"}},
      {"where the last move put it", {532, 499}, {"MoveAbs(532,499)", "CursorPos", "MoveAbs(542,499)"}},
      {"one pixel off", {533, 498}, {"MoveAbs(532,499)", "CursorPos", "MoveAbs(542,499)"}},
      {"two pixels off", {534, 499}, {"MoveAbs(532,499)", "CursorPos", "MoveAbs(544,499)"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Server server;
    MuCheckedDevice device(server);
    ServerProbe::setDevice(server, &device);
    server.setVirtualCursor(522.5, 499);
    server.dispatch(R"({"t":"move","dx":10})");
    device.setPointer(row.pointer.x, row.pointer.y);
    std::this_thread::sleep_for(kPointerIdle + std::chrono::milliseconds(20));
    server.dispatch(R"({"t":"move","dx":10})");
    EXPECT_EQ(device.names(), row.want);
    EXPECT_FALSE(device.calledUnderMu());
  }
}

TEST(Dispatch, MovesWithinAGestureNeverReadThePointer) {
  Server server;
  MuCheckedDevice device(server);
  ServerProbe::setDevice(server, &device);
  server.setVirtualCursor(100, 100);
  device.setPointer(1500, 900);
  // Each move comes well within the pause of the one before, for longer than one pause in all.
  for (int i = 0; i < 4; ++i) {
    server.dispatch(R"({"t":"move","dx":1})");
    std::this_thread::sleep_for(kPointerIdle / 3);
  }
  EXPECT_EQ(device.names(), (V{"MoveAbs(101,100)", "MoveAbs(102,100)", "MoveAbs(103,100)", "MoveAbs(104,100)"}));
}

TEST(Dispatch, RecorderSeesMuHeld) {
  // The mu check of the recorder is live: it reports a call made while mu is held.
  Server server;
  MuCheckedDevice device(server);
  {
    std::lock_guard lock(ServerProbe::mu(server));
    device.ClickLeft();
  }
  EXPECT_TRUE(device.calledUnderMu());
}

TEST(Dispatch, ConcurrentMovesEachApplyOnce) {
  Server server;
  MuCheckedDevice device(server);
  device.checkEachCall({});
  device.setDesktop({-100000, -100000, 200000, 200000}, {});
  ServerProbe::setDevice(server, &device);
  server.setVirtualCursor(0, 0);
  constexpr int kPerThread = 20000;
  auto run = [&] {
    for (int i = 0; i < kPerThread; ++i) server.dispatch(R"({"t":"move","dx":1,"dy":-2})");
  };
  std::thread a(run), b(run);
  a.join();
  b.join();
  EXPECT_EQ(ServerProbe::cursor(server).x, 2.0 * kPerThread);
  EXPECT_EQ(ServerProbe::cursor(server).y, -4.0 * kPerThread);
  EXPECT_EQ(device.names().size(), 2u * kPerThread);
}

TEST(Dispatch, NoDeviceDoesNothing) {
  Server server;
  server.setVirtualCursor(1, 0);
  server.dispatch(R"({"t":"move","dx":1})");
  server.dispatch(R"({"t":"combo","name":"nextapp"})");
  // Without a device nothing is injected and the virtual cursor stays where it was.
  EXPECT_EQ(ServerProbe::cursor(server).x, 1);
}

}  // namespace
}  // namespace verdalo::server
