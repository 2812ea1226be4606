#include "input/x11_player.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/XTest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <list>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/texts.h"
#include "input/dropped_text.h"
#include "input/known_pointer.h"
#include "input/records.h"
#include "input/x11_playback.h"

namespace verdalo::input {
namespace {

// Protocol errors on our connections (a refused keymap change, say) are ignored instead of
// ending the process, which is what Xlib's default handler does; other connections keep theirs.
std::mutex g_displaysMu;
std::set<Display*> g_displays;
XErrorHandler g_previousHandler = nullptr;
std::once_flag g_handlerOnce;

int OnXError(Display* dpy, XErrorEvent* event) {
  {
    std::lock_guard<std::mutex> lock(g_displaysMu);
    if (g_displays.count(dpy)) return 0;
  }
  return g_previousHandler ? g_previousHandler(dpy, event) : 0;
}

// A lost connection of ours returns quietly, so Xlib goes on to the player's exit handler, which
// marks the player dead instead of ending the process.
XIOErrorHandler g_previousIoHandler = nullptr;

int OnXIOError(Display* dpy) {
  {
    std::lock_guard<std::mutex> lock(g_displaysMu);
    if (g_displays.count(dpy)) return 0;
  }
  return g_previousIoHandler ? g_previousIoHandler(dpy) : 0;
}

/// How often the pointer is read on the watching connection, so that a move of the PC's own
/// mouse is known without asking the server while a caller waits.
constexpr auto kPointerPollPeriod = std::chrono::milliseconds(50);

/// A keycode typed with is not remapped again sooner than this, so clients have read the key
/// events (and look them up in the old keymap) before the keymap changes under them.
constexpr auto kRemapGuard = std::chrono::milliseconds(100);

/// Keycodes free for remapping, handed out least recently used first; a keysym mapped earlier
/// keeps its keycode as long as possible, so a client that reads its events late still sees the
/// keysym it was typed with.
class SpareKeycodes {
 public:
  /// Collects the keycodes that carry no keysym; if there are none, borrows the highest one.
  void Init(Display* dpy) {
    int minCode = 0;
    int maxCode = 0;
    XDisplayKeycodes(dpy, &minCode, &maxCode);
    int perCode = 0;
    KeySym* map = XGetKeyboardMapping(dpy, static_cast<KeyCode>(minCode), maxCode - minCode + 1, &perCode);
    if (!map) return;
    for (int code = minCode; code <= maxCode; ++code) {
      bool empty = true;
      for (int i = 0; i < perCode; ++i) empty = empty && map[(code - minCode) * perCode + i] == NoSymbol;
      if (empty) lru_.push_back(Entry{static_cast<KeyCode>(code), 0, {}, {}});
    }
    if (lru_.empty() && maxCode > minCode) {
      std::vector<KeySym> original(map + (maxCode - minCode) * perCode, map + (maxCode - minCode + 1) * perCode);
      lru_.push_back(Entry{static_cast<KeyCode>(maxCode), 0, std::move(original), {}});
    }
    XFree(map);
  }

  /// A keycode that now types `keysym`, remapping the least recently used spare one if needed;
  /// 0 when there is no spare keycode.
  KeyCode Map(Display* dpy, std::uint32_t keysym) {
    const auto now = std::chrono::steady_clock::now();
    if (const auto it = byKeysym_.find(keysym); it != byKeysym_.end()) {
      it->second->lastUse = now;
      lru_.splice(lru_.end(), lru_, it->second);
      return it->second->code;
    }
    if (lru_.empty()) return 0;
    auto entry = lru_.begin();
    if (entry->keysym != 0) {
      byKeysym_.erase(entry->keysym);
      if (now - entry->lastUse < kRemapGuard) std::this_thread::sleep_for(kRemapGuard - (now - entry->lastUse));
    }
    // The same keysym on both levels, so a held Shift does not change what is typed.
    KeySym syms[2] = {keysym, keysym};
    XChangeKeyboardMapping(dpy, entry->code, 2, syms, 1);
    XSync(dpy, False);
    entry->keysym = keysym;
    entry->lastUse = std::chrono::steady_clock::now();
    byKeysym_[keysym] = entry;
    lru_.splice(lru_.end(), lru_, entry);
    return entry->code;
  }

  /// Gives every remapped keycode its original keysyms back.
  void Restore(Display* dpy) {
    for (Entry& e : lru_) {
      if (e.keysym == 0) continue;
      std::vector<KeySym> syms = e.original.empty() ? std::vector<KeySym>{NoSymbol} : e.original;
      XChangeKeyboardMapping(dpy, e.code, static_cast<int>(syms.size()), syms.data(), 1);
    }
    XSync(dpy, False);
  }

 private:
  struct Entry {
    KeyCode code;
    std::uint32_t keysym;            ///< 0 while unused
    std::vector<KeySym> original;    ///< empty for a keycode that had no keysym
    std::chrono::steady_clock::time_point lastUse;
  };
  std::list<Entry> lru_;
  std::unordered_map<std::uint32_t, std::list<Entry>::iterator> byKeysym_;
};

/// Plays records through XTEST on one display connection, which a mutex serialises. The pointer
/// position is known without that lock: the player's own moves set it, and a second connection
/// (when it could be opened) reads it every kPointerPollPeriod on a thread of its own.
class X11Player final : public Player {
 public:
  X11Player(Display* dpy, Display* watch)
      : dpy_(dpy), screen_(DefaultScreen(dpy)), root_(RootWindow(dpy, screen_)), randrMonitors_(HasRandrMonitors(dpy)),
        watch_(watch) {
    // A lost connection marks the player dead instead of ending the process.
    XSetIOErrorExitHandler(dpy_, &X11Player::OnConnectionLost, this);
    spare_.Init(dpy_);
    if (const auto p = QueryPointer(dpy_, root_)) pointer_.Store(p->x, p->y);
    if (watch_) {
      XSetIOErrorExitHandler(watch_, &X11Player::OnWatchLost, this);
      watcher_ = std::thread([this] { Watch(); });
    }
  }

  ~X11Player() override {
    if (watcher_.joinable()) {
      {
        std::lock_guard<std::mutex> lock(watchMu_);
        stopWatch_ = true;
      }
      watchCv_.notify_all();
      watcher_.join();
    }
    if (watch_ && !watchDead_) {
      XCloseDisplay(watch_);
      std::lock_guard<std::mutex> displaysLock(g_displaysMu);
      g_displays.erase(watch_);
    }
    std::lock_guard<std::mutex> lock(mu_);
    if (dead_) return;  // nothing can be said to a server that is gone; the connection is left
    spare_.Restore(dpy_);
    XCloseDisplay(dpy_);
    std::lock_guard<std::mutex> displaysLock(g_displaysMu);
    g_displays.erase(dpy_);
  }

  void SendInput(const RawInput& record) override {
    std::lock_guard<std::mutex> lock(mu_);
    if (dead_) return;
    const DecodedRecord d = DecodeRecord(record);
    Rect root;
    if (d.type == kInputMouse && (d.mouseFlags & kMouseMove) && (d.mouseFlags & kMouseAbsolute)) root = RootRect();
    std::optional<Point> movedTo;
    for (const x11::XAction& a : translator_.Translate(record, root)) {
      if (dead_) return;
      Play(a);
      if (a.kind == x11::XAction::Kind::kMoveTo) movedTo = Point{a.x, a.y};
    }
    if (dead_) return;
    // Wait until the server has taken the events, so concurrent players stay in call order.
    XSync(dpy_, False);
    if (movedTo) pointer_.Store(movedTo->x, movedTo->y);
    DrainEvents();
  }

  std::int32_t GetSystemMetrics(int index) override {
    std::lock_guard<std::mutex> lock(mu_);
    if (dead_) return 0;
    // The root window always starts at (0, 0); its size is read anew each time.
    switch (index) {
      case kSmXVirtualScreen:
      case kSmYVirtualScreen: return 0;
      case kSmCxVirtualScreen: return static_cast<std::int32_t>(RootRect().width);
      case kSmCyVirtualScreen: return static_cast<std::int32_t>(RootRect().height);
      default: return 0;
    }
  }

  // RandR 1.5's monitors, read anew on each call (one round trip); none without RandR 1.5, so
  // the caller keeps to the root window.
  std::vector<Rect> Monitors() override {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<Rect> out;
    if (dead_ || !randrMonitors_) return out;
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(dpy_, root_, True, &count);
    if (!monitors || dead_) return out;
    for (int i = 0; i < count; ++i) {
      const XRRMonitorInfo& m = monitors[i];
      if (m.width > 0 && m.height > 0) out.push_back(Rect{m.x, m.y, m.width, m.height});
    }
    XRRFreeMonitors(monitors);
    return out;
  }

  // Answers from what the player knows: never waits for a call in progress or the server.
  void GetCursorPos(std::int32_t& x, std::int32_t& y) override {
    x = 0;
    y = 0;
    if (dead_) return;
    pointer_.Read(x, y);
  }

 private:
  static void OnConnectionLost(Display*, void* self) { static_cast<X11Player*>(self)->dead_ = true; }
  static void OnWatchLost(Display*, void* self) { static_cast<X11Player*>(self)->watchDead_ = true; }

  // Whether the server speaks RandR 1.5 or later, which lists the monitors.
  static bool HasRandrMonitors(Display* dpy) {
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    if (!XRRQueryExtension(dpy, &eventBase, &errorBase) || !XRRQueryVersion(dpy, &major, &minor)) return false;
    return major > 1 || (major == 1 && minor >= 5);
  }

  // The pointer on the root window, or nothing when the query failed.
  static std::optional<Point> QueryPointer(Display* dpy, Window root) {
    Window rootRet = 0;
    Window child = 0;
    int rootX = 0;
    int rootY = 0;
    int winX = 0;
    int winY = 0;
    unsigned mask = 0;
    if (!XQueryPointer(dpy, root, &rootRet, &child, &rootX, &rootY, &winX, &winY, &mask)) return std::nullopt;
    return Point{rootX, rootY};
  }

  // The watching thread: reads the pointer on its own connection until the player ends.
  void Watch() {
    std::unique_lock<std::mutex> lock(watchMu_);
    while (!stopWatch_ && !watchDead_) {
      lock.unlock();
      const auto p = QueryPointer(watch_, RootWindow(watch_, DefaultScreen(watch_)));
      if (p && !watchDead_) pointer_.Store(p->x, p->y);
      lock.lock();
      watchCv_.wait_for(lock, kPointerPollPeriod, [this] { return stopWatch_; });
    }
  }

  Rect RootRect() {
    Window rootRet = 0;
    int x = 0;
    int y = 0;
    unsigned width = 0;
    unsigned height = 0;
    unsigned border = 0;
    unsigned depth = 0;
    if (!XGetGeometry(dpy_, root_, &rootRet, &x, &y, &width, &height, &border, &depth) || dead_) return Rect{};
    return Rect{0, 0, static_cast<std::int64_t>(width), static_cast<std::int64_t>(height)};
  }

  void Play(const x11::XAction& a) {
    using Kind = x11::XAction::Kind;
    switch (a.kind) {
      case Kind::kMoveTo:
        XTestFakeMotionEvent(dpy_, screen_, static_cast<int>(a.x), static_cast<int>(a.y), CurrentTime);
        break;
      case Kind::kMoveBy:
        XTestFakeRelativeMotionEvent(dpy_, static_cast<int>(a.x), static_cast<int>(a.y), CurrentTime);
        break;
      case Kind::kButton:
        XTestFakeButtonEvent(dpy_, a.button, a.press ? True : False, CurrentTime);
        break;
      case Kind::kKey: {
        // A release goes to the keycode its press used, even if the keymap changed since.
        KeyCode code = 0;
        if (const auto it = held_.find(a.vk); !a.press && it != held_.end()) {
          code = it->second;
          held_.erase(it);
        } else {
          code = KeycodeForKeysym(a.keysym);
          if (a.press && code != 0) held_[a.vk] = code;
        }
        if (code != 0) XTestFakeKeyEvent(dpy_, code, a.press ? True : False, CurrentTime);
        break;
      }
      case Kind::kType: {
        const KeyCode code = spare_.Map(dpy_, a.keysym);
        if (code == 0) {
          TellDrop(drops_, a.cp, DropReason::kNoKey);
          break;
        }
        XTestFakeKeyEvent(dpy_, code, True, CurrentTime);
        XTestFakeKeyEvent(dpy_, code, False, CurrentTime);
        break;
      }
      case Kind::kDrop: TellDrop(drops_, a.cp, DropReason::kNoKeysym); break;
    }
  }

  // The keyboard's own key for a keysym, or a spare keycode remapped to it.
  KeyCode KeycodeForKeysym(std::uint32_t keysym) {
    const KeyCode code = XKeysymToKeycode(dpy_, keysym);
    return code != 0 ? code : spare_.Map(dpy_, keysym);
  }

  // Every client gets MappingNotify after a keymap change; read them so none pile up.
  void DrainEvents() {
    while (!dead_ && XPending(dpy_) > 0) {
      XEvent event;
      XNextEvent(dpy_, &event);
      if (event.type == MappingNotify) XRefreshKeyboardMapping(&event.xmapping);
    }
  }

  std::mutex mu_;
  Display* const dpy_;
  const int screen_;
  const Window root_;
  const bool randrMonitors_;          ///< the server lists its monitors (RandR 1.5)
  std::atomic<bool> dead_{false};
  KnownPointer pointer_;
  Display* const watch_;              ///< the watching connection, or none
  std::atomic<bool> watchDead_{false};
  std::mutex watchMu_;
  std::condition_variable watchCv_;
  bool stopWatch_ = false;            // watchMu_
  std::thread watcher_;
  x11::RecordTranslator translator_;
  DropReporter drops_;
  SpareKeycodes spare_;
  std::unordered_map<std::uint16_t, KeyCode> held_;
};

}  // namespace

std::unique_ptr<Player> OpenX11Player(const char* displayName, std::string& why) {
  const char* shown = displayName ? displayName : std::getenv("DISPLAY");
  Display* dpy = XOpenDisplay(displayName);
  if (!dpy) {
    why = shown && *shown ? base::say(base::Text::kX11CannotOpen, {shown}) : base::say(base::Text::kX11NoDisplay);
    return nullptr;
  }
  int eventBase = 0;
  int errorBase = 0;
  int major = 0;
  int minor = 0;
  if (!XTestQueryExtension(dpy, &eventBase, &errorBase, &major, &minor)) {
    XCloseDisplay(dpy);
    why = base::say(base::Text::kX11NoXtest, {shown ? shown : ""});
    return nullptr;
  }
  std::call_once(g_handlerOnce, [] {
    g_previousHandler = XSetErrorHandler(&OnXError);
    g_previousIoHandler = XSetIOErrorHandler(&OnXIOError);
  });
  {
    std::lock_guard<std::mutex> lock(g_displaysMu);
    g_displays.insert(dpy);
  }
  // Fake input also reaches the server while another client holds a grab.
  XTestGrabControl(dpy, True);
  // A second connection watches the pointer; without it the player knows only its own moves.
  Display* watch = XOpenDisplay(displayName);
  if (watch) {
    std::lock_guard<std::mutex> lock(g_displaysMu);
    g_displays.insert(watch);
  }
  return std::make_unique<X11Player>(dpy, watch);
}

}  // namespace verdalo::input
