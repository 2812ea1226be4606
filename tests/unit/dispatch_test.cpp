// Dispatch tables: control messages against the device that records every input call.
// CTest labels: tsan
#include <gtest/gtest.h>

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
};

using V = std::vector<std::string>;

const std::vector<Row> kRows = {
    // Pointer motion: product first, then sum; truncation toward zero for MoveAbs.
    {"move sens 1", 1, 100, 100, {R"({"t":"move","dx":10,"dy":-5})"}, {"MoveAbs(110,95)"}, 110, 95},
    {"move sens 2.5", 2.5, 100, 100, {R"({"t":"move","dx":10,"dy":-5})"}, {"MoveAbs(125,87)"}, 125,
     87.5},
    {"move truncates toward zero", 1, 0, 0, {R"({"t":"move","dx":-0.5,"dy":3.99})"},
     {"MoveAbs(0,3)"}, -0.5, 3.99},
    {"move truncates negatives up", 1, 0, 0, {R"({"t":"move","dx":100.9,"dy":-10.7})"},
     {"MoveAbs(100,-10)"}, 100.9, -10.7},
    {"fractions accumulate", 1, 100, 100,
     V(4, R"({"t":"move","dx":0.5})"),
     {"MoveAbs(100,100)", "MoveAbs(101,100)", "MoveAbs(101,100)", "MoveAbs(102,100)"}, 102, 100},
    {"virtual cursor runs past the edge", 1, 1900, 100,
     {R"({"t":"move","dx":500})", R"({"t":"move","dx":-100})"},
     {"MoveAbs(2400,100)", "MoveAbs(2300,100)"}, 2300, 100},
    {"move without deltas still moves", 1, 7.9, -7.9, {R"({"t":"move"})"}, {"MoveAbs(7,-7)"}, 7.9,
     -7.9},
    {"no delta carries over", 1, 100, 100, {R"({"t":"move","dx":5,"dy":5})", R"({"t":"move"})"},
     {"MoveAbs(105,105)", "MoveAbs(105,105)"}, 105, 105},
    {"product rounded before the sum", 0.1, 100, 0, {R"({"t":"move","dx":8.14})"},
     {"MoveAbs(100,0)"}, 0x1.934189374bc6ap+6, 0},
    {"sens scales dy too", 0.5, 0, 0, {R"({"t":"move","dx":3,"dy":-3})"}, {"MoveAbs(1,-1)"}, 1.5,
     -1.5},
    {"invalid move changes nothing", 1, 5, 5,
     {R"({"t":"move","dx":1e400})", R"({"t":"move","dx":1,"dy":"2"})", R"({"t":"move","dx":1)"},
     {}, 5, 5},
    // Far beyond any desktop: MoveAbs still gets a defined integer.
    {"overflow to infinity saturates", 20, 0, 0, {R"({"t":"move","dx":1e308,"dy":-1e308})"},
     {"MoveAbs(9223372036854775807,-9223372036854775808)"}, std::numeric_limits<double>::infinity(),
     -std::numeric_limits<double>::infinity()},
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

TEST(Dispatch, NanCursorGivesZero) {
  Server server;
  MuCheckedDevice device(server);
  ServerProbe::setDevice(server, &device);
  server.setSensitivity(20);
  server.dispatch(R"({"t":"move","dx":1e308})");
  server.dispatch(R"({"t":"move","dx":-1e308})");  // infinity minus infinity
  EXPECT_EQ(device.names(), (V{"MoveAbs(9223372036854775807,0)", "MoveAbs(0,0)"}));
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
