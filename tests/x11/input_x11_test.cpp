// The x11 player against a real Xvfb server that the test starts: pointer positions, and the
// button, wheel, key and text events a test window receives, in order.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/language.h"
#include "input/choose_player.h"
#include "input/input.h"
#include "input/x11_player.h"
#include "server/server.h"
#include "../lib/ci_skip.h"

namespace verdalo::input {
namespace {

constexpr int kScreenWidth = 1366;   // px; not a divisor of 65535, so rounding matters
constexpr int kScreenHeight = 768;   // px
constexpr auto kStartTimeout = std::chrono::seconds(20);
constexpr auto kEventTimeout = std::chrono::milliseconds(10000);
constexpr auto kQuietPeriod = std::chrono::milliseconds(300);  // no stray events may follow within this

bool OnPath(const char* program) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string dirs = path;
  std::size_t start = 0;
  while (start <= dirs.size()) {
    const std::size_t end = dirs.find(':', start);
    const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

/// An Xvfb server on a display number it picks itself (-displayfd), stopped at the end.
class Xvfb {
 public:
  /// Starts the server, with `extra` arguments; `error` says why when it could not be started.
  bool Start(std::string& error, const std::vector<std::string>& extra = {}) {
    int fds[2];
    if (pipe(fds) != 0) {
      error = "pipe failed";
      return false;
    }
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      const std::string geometry = std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24";
      freopen("/dev/null", "w", stdout);
      freopen("/dev/null", "w", stderr);
      std::vector<const char*> argv{"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", geometry.c_str(),
                                    "-nolisten", "tcp"};
      for (const std::string& a : extra) argv.push_back(a.c_str());
      argv.push_back(nullptr);
      execvp("Xvfb", const_cast<char* const*>(argv.data()));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{fds[0], POLLIN, 0};
      if (poll(&p, 1, 200) <= 0) continue;
      char buf[32];
      const ssize_t n = read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      number.append(buf, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos) {
      error = "Xvfb did not report a display number";
      Stop();
      return false;
    }
    display_ = ":" + number.substr(0, number.find('\n'));
    return true;
  }

  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }

  ~Xvfb() { Stop(); }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

class X11PlayerTest : public ::testing::Test {
 protected:
  /// More arguments for Xvfb.
  virtual std::vector<std::string> ServerArguments() const { return {}; }

  void SetUp() override {
    if (!OnPath("Xvfb")) VERDALO_SKIP_OUTSIDE_CI() << "Xvfb is not installed (Debian package xvfb); skipping the X11 tests";
    std::string error;
    ASSERT_TRUE(server_.Start(error, ServerArguments())) << error;
    client_ = XOpenDisplay(server_.display().c_str());
    ASSERT_NE(client_, nullptr) << "cannot open " << server_.display();
    std::string why;
    player_ = OpenX11Player(server_.display().c_str(), why);
    ASSERT_TRUE(player_) << why;
    device_ = MakeRecordDevice(*player_);
  }

  void TearDown() override {
    device_.reset();
    player_.reset();
    if (client_) XCloseDisplay(client_);
  }

  Point ServerPointer() {
    Window root = 0;
    Window child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(client_, DefaultRootWindow(client_), &root, &child, &rx, &ry, &wx, &wy, &mask);
    return Point{rx, ry};
  }

  Xvfb server_;
  Display* client_ = nullptr;
  std::unique_ptr<Player> player_;
  std::unique_ptr<Device> device_;
};

TEST_F(X11PlayerTest, DesktopIsTheRootWindow) {
  const Rect r = device_->VirtualScreen();
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.width, kScreenWidth);
  EXPECT_EQ(r.height, kScreenHeight);
}

TEST_F(X11PlayerTest, PointerLandsOnTheRequestedPixel) {
  struct Case {
    std::int64_t x, y, wantX, wantY;
  };
  const Case cases[] = {
      {0, 0, 0, 0},
      {kScreenWidth - 1, kScreenHeight - 1, kScreenWidth - 1, kScreenHeight - 1},
      {kScreenWidth - 1, 0, kScreenWidth - 1, 0},
      {0, kScreenHeight - 1, 0, kScreenHeight - 1},
      {683, 384, 683, 384},
      {1, 1, 1, 1},
      {kScreenWidth - 2, kScreenHeight - 2, kScreenWidth - 2, kScreenHeight - 2},
      {-50, 5000, 0, kScreenHeight - 1},
      {99999, -1, kScreenWidth - 1, 0},
  };
  for (const Case& c : cases) {
    device_->MoveAbs(c.x, c.y);
    const Point got = device_->CursorPos();
    EXPECT_EQ(got.x, c.wantX) << "MoveAbs(" << c.x << ", " << c.y << ")";
    EXPECT_EQ(got.y, c.wantY) << "MoveAbs(" << c.x << ", " << c.y << ")";
    const Point seen = ServerPointer();
    EXPECT_EQ(seen.x, c.wantX);
    EXPECT_EQ(seen.y, c.wantY);
  }
}

TEST_F(X11PlayerTest, EveryColumnAndRowIsReachable) {
  for (int x = 0; x < kScreenWidth; ++x) {
    device_->MoveAbs(x, kScreenHeight - 1);
    const Point p = ServerPointer();
    ASSERT_EQ(p.x, x);
    ASSERT_EQ(p.y, kScreenHeight - 1);
  }
  for (int y = 0; y < kScreenHeight; ++y) {
    device_->MoveAbs(kScreenWidth - 1, y);
    const Point p = ServerPointer();
    ASSERT_EQ(p.x, kScreenWidth - 1);
    ASSERT_EQ(p.y, y);
  }
}

/// A window of the test's own that records what it receives as short readable strings.
class EventWindow {
 public:
  EventWindow(Display* dpy, int x, int y, int w, int h) : dpy_(dpy) {
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    attrs.event_mask = ButtonPressMask | ButtonReleaseMask | KeyPressMask | KeyReleaseMask | StructureNotifyMask;
    win_ = XCreateWindow(dpy_, DefaultRootWindow(dpy_), x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), 0,
                         CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWEventMask, &attrs);
    XMapRaised(dpy_, win_);
    XSync(dpy_, False);
    XEvent e;
    do XWindowEvent(dpy_, win_, StructureNotifyMask, &e);
    while (e.type != MapNotify);
    XSetInputFocus(dpy_, win_, RevertToParent, CurrentTime);
    // Load the keymap now, as any real client has long done before input arrives; a client that
    // loads it lazily at its first key event could read that event with a newer keymap.
    XKeysymToKeycode(dpy_, XK_a);
    XSync(dpy_, False);
  }
  ~EventWindow() { XDestroyWindow(dpy_, win_); }

  /// Reads events until `count` button or key events have arrived or the time is up.
  std::vector<std::string> Read(std::size_t count, std::chrono::milliseconds timeout = kEventTimeout) {
    std::vector<std::string> got;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
      if (XPending(dpy_) == 0) {
        pollfd p{ConnectionNumber(dpy_), POLLIN, 0};
        poll(&p, 1, 50);
        continue;
      }
      XEvent e;
      XNextEvent(dpy_, &e);
      switch (e.type) {
        case MappingNotify: XRefreshKeyboardMapping(&e.xmapping); break;
        case ButtonPress: got.push_back("press " + std::to_string(e.xbutton.button)); break;
        case ButtonRelease: got.push_back("release " + std::to_string(e.xbutton.button)); break;
        case KeyPress:
        case KeyRelease: {
          char text[16];
          KeySym ks = NoSymbol;
          XLookupString(&e.xkey, text, sizeof text, &ks, nullptr);
          const char* name = XKeysymToString(ks);
          got.push_back(std::string(e.type == KeyPress ? "key " : "keyup ") + (name ? name : "?"));
          if (e.type == KeyPress) typed_ += Utf8Of(ks);
          break;
        }
        default: break;
      }
    }
    return got;
  }

  /// The characters that the key presses typed, as UTF-8 (Return as a line feed).
  const std::string& typed() const { return typed_; }

 private:
  static std::string Utf8Of(KeySym ks) {
    // xkbcommon's reading of the keysym, named ones (EuroSign, Cyrillic_zhe) included.
    std::uint32_t cp = ks == XK_Return ? '\n' : xkb_keysym_to_utf32(static_cast<xkb_keysym_t>(ks));
    if (cp < 0x20 && cp != '\n') return {};
    std::string out;
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
  }

  Display* dpy_;
  Window win_ = 0;
  std::string typed_;
};

TEST_F(X11PlayerTest, WindowReceivesButtonsAndWheelInOrder) {
  EventWindow window(client_, 100, 100, 400, 300);
  device_->MoveAbs(300, 250);
  device_->ClickLeft();
  device_->ClickRight();
  device_->MidClick();
  device_->LeftDown();
  device_->LeftUp();
  device_->Wheel(240);    // two notches forward
  device_->Wheel(-120);   // one back
  device_->Wheel(60);     // half a notch: nothing yet
  device_->Wheel(60);     // the other half: one forward
  device_->HWheel(120);   // right
  device_->HWheel(-60);   // half left: nothing yet
  device_->HWheel(-60);   // one left
  device_->Wheel(-60);    // a remainder that never completes
  device_->DoubleClickLeft();
  const std::vector<std::string> want = {
      "press 1", "release 1", "press 3", "release 3", "press 2", "release 2", "press 1", "release 1",
      "press 4", "release 4", "press 4", "release 4", "press 5", "release 5", "press 4", "release 4",
      "press 7", "release 7", "press 6", "release 6", "press 1", "release 1", "press 1", "release 1",
  };
  EXPECT_EQ(window.Read(want.size()), want);
  EXPECT_EQ(window.Read(1, kQuietPeriod), std::vector<std::string>{});
}

TEST_F(X11PlayerTest, WindowReceivesKeysHotkeysAndTextInOrder) {
  EventWindow window(client_, 100, 100, 400, 300);
  device_->MoveAbs(300, 250);
  device_->Key('A');
  device_->Hotkey(kModShift, 'B');
  device_->Hotkey(kModCtrl | kModAlt, 'T');
  device_->Hotkey(kModWin, 'D');
  device_->Key(8);
  device_->Key(9);
  device_->TypeText("h\xC3\xA9llo\xF0\x9F\x98\x80\n");
  const std::vector<std::string> want = {
      "key a",         "keyup a",
      "key Shift_L",   "key B",         "keyup B",   "keyup Shift_L",
      "key Control_L", "key Alt_L",     "key t",     "keyup t",  "keyup Control_L", "keyup Alt_L",
      "key Super_L",   "key d",         "keyup d",   "keyup Super_L",
      "key BackSpace", "keyup BackSpace", "key Tab", "keyup Tab",
      "key h",         "keyup h",       "key eacute", "keyup eacute", "key l", "keyup l", "key l", "keyup l",
      "key o",         "keyup o",       "key U0001F600", "keyup U0001F600", "key Return", "keyup Return",
  };
  EXPECT_EQ(window.Read(want.size()), want);
  EXPECT_EQ(window.Read(1, kQuietPeriod), std::vector<std::string>{});
  // Ctrl+Alt+T still reads as the keysym t; BackSpace and Tab type no character of their own.
  EXPECT_EQ(window.typed(), "aBtdh\xC3\xA9llo\xF0\x9F\x98\x80\n");
}

TEST_F(X11PlayerTest, MoreDistinctCharactersThanSpareKeycodesArriveAsTyped) {
  // Xvfb has 19 spare keycodes; this text has more distinct characters, so keycodes are remapped
  // again. A client that reads each character before the next arrives sees every one right.
  EventWindow window(client_, 0, 0, 200, 200);
  device_->MoveAbs(50, 50);
  const std::string text = "Grüße, 世界! ÆØÅ æøå ñ €5 ½ 🚀🌍 — ok; ÿþ ĀāĂă ЖжЯя Grüße";
  for (std::size_t i = 0; i < text.size();) {
    std::size_t len = 1;
    while (i + len < text.size() && (static_cast<unsigned char>(text[i + len]) & 0xC0) == 0x80) ++len;
    device_->TypeText(text.substr(i, len));
    window.Read(2);
    i += len;
  }
  EXPECT_EQ(window.typed(), text);
}

TEST_F(X11PlayerTest, ConcurrentCallersAreSerialised) {
  EventWindow window(client_, 0, 0, kScreenWidth, kScreenHeight);
  constexpr int kRounds = 200;
  std::thread mover([this] {
    for (int i = 0; i < kRounds; ++i) device_->MoveAbs(i, i);
  });
  std::thread typist([this] {
    for (int i = 0; i < kRounds / 10; ++i) device_->TypeText("xé");
  });
  mover.join();
  typist.join();
  window.Read(2 * 2 * (kRounds / 10));
  std::string want;
  for (int i = 0; i < kRounds / 10; ++i) want += "x\xC3\xA9";
  EXPECT_EQ(window.typed(), want);
  EXPECT_EQ(ServerPointer().x, kRounds - 1);
}

TEST_F(X11PlayerTest, AutoChoosesThisDisplay) {
  verdalo::base::setLanguage(verdalo::base::Language::kZh);
  const char* saved = std::getenv("DISPLAY");
  const std::string keep = saved ? saved : "";
  setenv("DISPLAY", server_.display().c_str(), 1);
  unsetenv("VERDALO_INPUT");
  // Without a Wayland display, auto takes X11 and says why in one line.
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const std::string keepWayland = wayland ? wayland : "";
  unsetenv("WAYLAND_DISPLAY");
  PlayerChoice choice = ChoosePlayer();
  if (saved) setenv("DISPLAY", keep.c_str(), 1);
  else unsetenv("DISPLAY");
  if (wayland) setenv("WAYLAND_DISPLAY", keepWayland.c_str(), 1);
  ASSERT_EQ(choice.disabledReason, "");
  EXPECT_EQ(choice.note, "输入：没有 Wayland 显示（WAYLAND_DISPLAY 未设置），使用 X11（XTest）");
  auto dev = MakeRecordDevice(*choice.player);
  dev->MoveAbs(12, 34);
  const Point p = ServerPointer();
  EXPECT_EQ(p.x, 12);
  EXPECT_EQ(p.y, 34);
}

TEST_F(X11PlayerTest, LosingTheServerLeavesAPlayerThatDoesNothing) {
  device_->MoveAbs(10, 10);
  XCloseDisplay(client_);
  client_ = nullptr;
  server_.Stop();
  // The process must survive: every operation now does nothing and reports zeros.
  device_->MoveAbs(20, 20);
  device_->TypeText("x");
  EXPECT_EQ(device_->VirtualScreen().width, 0);
  EXPECT_EQ(device_->CursorPos().x, 0);
  device_->ClickLeft();
}

// The trackpad on a real X pointer: the server record's dispatch plays through this player, as a
// phone's channel does once it has read the pointer.
class X11TrackpadTest : public X11PlayerTest {
 protected:
  void SetUp() override {
    X11PlayerTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    server_record_ = std::make_unique<server::Server>(device_.get());
  }

  /// The channel opens: the virtual cursor is read from the pointer.
  void OpenChannel() {
    const Point p = device_->CursorPos();
    server_record_->setVirtualCursor(static_cast<double>(p.x), static_cast<double>(p.y));
  }

  void Move(double dx, double dy) {
    server_record_->dispatch(R"({"t":"move","dx":)" + std::to_string(dx) + R"(,"dy":)" + std::to_string(dy) + "}");
  }

  /// Moves the real pointer as the PC's own mouse would, through another X client.
  void MoveRealMouse(int x, int y) {
    const std::string cmd = "DISPLAY=" + server_.display() + " xdotool mousemove " + std::to_string(x) + " " +
                            std::to_string(y);
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }

  std::unique_ptr<server::Server> server_record_;
};

TEST_F(X11TrackpadTest, PointerLeavesTheEdgeWithTheFirstMoveBack) {
  device_->MoveAbs(100, 300);
  OpenChannel();
  // Three fast slides to the left: 1900 px past the left edge.
  for (double dx : {-700.0, -700.0, -600.0}) Move(dx, 0);
  EXPECT_EQ(ServerPointer().x, 0);
  std::vector<std::int64_t> xs;
  for (int i = 0; i < 10; ++i) {
    Move(10, 0);
    xs.push_back(ServerPointer().x);
  }
  EXPECT_EQ(xs, (std::vector<std::int64_t>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
  // The same at the bottom right corner.
  Move(5000, 5000);
  Move(-10, -10);
  const Point p = ServerPointer();
  EXPECT_EQ(p.x, kScreenWidth - 11);
  EXPECT_EQ(p.y, kScreenHeight - 11);
}

TEST_F(X11TrackpadTest, AfterThePCsOwnMouseMovedTheNextSlideStartsWhereItIs) {
  if (!OnPath("xdotool")) VERDALO_SKIP_OUTSIDE_CI() << "xdotool is not installed (Debian package xdotool)";
  device_->MoveAbs(522, 499);
  OpenChannel();
  Move(10, 0);
  ASSERT_EQ(ServerPointer().x, 532);
  MoveRealMouse(1200, 700);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));  // more than a pause between gestures
  Move(10, 0);
  Point p = ServerPointer();
  EXPECT_EQ(p.x, 1210);
  EXPECT_EQ(p.y, 700);
  // Within one gesture the pointer is not read again: the slide goes on from where it put it.
  for (int i = 0; i < 5; ++i) Move(-10, -10);
  p = ServerPointer();
  EXPECT_EQ(p.x, 1160);
  EXPECT_EQ(p.y, 650);
  // After a pause with the real mouse untouched, the slide continues from the virtual cursor.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  Move(0.5, 0);
  Move(0.5, 0);
  EXPECT_EQ(ServerPointer().x, 1161);
}

/// A monitor as the RandR 1.5 client sets it: its rectangle, and whether it takes Xvfb's one
/// output (which then leaves the output's own monitor out of the list).
struct TestMonitor {
  Rect area;
  bool takesOutput;
};

/// Replaces the server's monitors with `monitors` through RandR 1.5, as a desktop with several
/// monitors reports them.
void SetMonitors(Display* dpy, const std::vector<TestMonitor>& monitors) {
  const Window root = DefaultRootWindow(dpy);
  XRRScreenResources* res = XRRGetScreenResources(dpy, root);
  ASSERT_NE(res, nullptr);
  ASSERT_GE(res->noutput, 1);
  int n = 0;
  for (const TestMonitor& m : monitors) {
    XRRMonitorInfo* info = XRRAllocateMonitor(dpy, m.takesOutput ? 1 : 0);
    const std::string name = "VERDALO-" + std::to_string(n++);
    info->name = XInternAtom(dpy, name.c_str(), False);
    info->x = static_cast<int>(m.area.left);
    info->y = static_cast<int>(m.area.top);
    info->width = static_cast<int>(m.area.width);
    info->height = static_cast<int>(m.area.height);
    info->mwidth = info->width / 4;  // mm; any size will do
    info->mheight = info->height / 4;
    if (m.takesOutput) info->outputs[0] = res->outputs[0];
    XRRSetMonitor(dpy, root, info);
    XFree(info);
  }
  XRRFreeScreenResources(res);
  XSync(dpy, False);
}

/// An L-shaped desktop on the 1366x768 root: a tall monitor on the left and a short one on its
/// right, so the bottom-right corner (800..1365, 400..767) is on no monitor.
const std::vector<TestMonitor> kLShape = {{{0, 0, 800, 768}, true}, {{800, 0, 566, 400}, false}};

TEST_F(X11TrackpadTest, TheMonitorsAreRandrs) {
  SetMonitors(client_, kLShape);
  std::vector<Rect> got = device_->Monitors();
  std::sort(got.begin(), got.end(), [](const Rect& a, const Rect& b) { return a.left < b.left; });
  ASSERT_EQ(got.size(), 2u);
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].left, kLShape[i].area.left) << i;
    EXPECT_EQ(got[i].top, kLShape[i].area.top) << i;
    EXPECT_EQ(got[i].width, kLShape[i].area.width) << i;
    EXPECT_EQ(got[i].height, kLShape[i].area.height) << i;
  }
}

TEST_F(X11TrackpadTest, OnAnLShapedDesktopThePointerStaysOnAMonitor) {
  SetMonitors(client_, kLShape);
  device_->MoveAbs(700, 600);
  OpenChannel();
  // Each move from where the previous one left the pointer, and where the real pointer must be.
  struct Case {
    const char* what;
    double dx, dy;
    std::int64_t x, y;
  };
  const Case cases[] = {
      {"into the uncovered corner: the nearest monitor's edge", 300, 100, 799, 700},
      {"the first move back leaves that edge", -10, 0, 789, 700},
      {"far past the bottom right: the short monitor's corner is nearer", 5000, 5000, 1365, 399},
      {"down from there into the uncovered corner: held on the short monitor", -10, 10, 1355, 399},
      {"the first move up leaves its bottom edge", 0, -10, 1355, 389},
      {"across to the tall monitor along the top", -700, 0, 655, 389},
  };
  for (const Case& c : cases) {
    Move(c.dx, c.dy);
    const Point p = ServerPointer();
    EXPECT_EQ(p.x, c.x) << c.what;
    EXPECT_EQ(p.y, c.y) << c.what;
  }
  // xdotool, another X client, sees the pointer where the last move left it.
  if (!OnPath("xdotool")) VERDALO_SKIP_OUTSIDE_CI() << "xdotool is not installed (Debian package xdotool)";
  const std::string cmd = "DISPLAY=" + server_.display() + " xdotool getmouselocation";
  FILE* out = popen(cmd.c_str(), "r");
  ASSERT_NE(out, nullptr) << cmd;
  int x = -1;
  int y = -1;
  const int read = std::fscanf(out, "x:%d y:%d", &x, &y);
  pclose(out);
  ASSERT_EQ(read, 2) << cmd;
  const Case& last = cases[std::size(cases) - 1];
  EXPECT_EQ(x, last.x);
  EXPECT_EQ(y, last.y);
}

// A server without RandR: the player names no monitors and the trackpad keeps to the root window.
class X11WithoutRandrTest : public X11TrackpadTest {
 protected:
  std::vector<std::string> ServerArguments() const override { return {"-extension", "RANDR"}; }
};

TEST_F(X11WithoutRandrTest, TheDesktopIsTheRootWindow) {
  EXPECT_TRUE(device_->Monitors().empty());
  device_->MoveAbs(700, 600);
  OpenChannel();
  Move(5000, 5000);
  Point p = ServerPointer();
  EXPECT_EQ(p.x, kScreenWidth - 1);
  EXPECT_EQ(p.y, kScreenHeight - 1);
  Move(-10, -10);
  p = ServerPointer();
  EXPECT_EQ(p.x, kScreenWidth - 11);
  EXPECT_EQ(p.y, kScreenHeight - 11);
}

}  // namespace
}  // namespace verdalo::input
