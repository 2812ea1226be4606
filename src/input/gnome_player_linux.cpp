#include "input/gnome_player.h"

#include <linux/input-event-codes.h>
#include <poll.h>
#include <systemd/sd-bus.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "base/texts.h"
#include "input/dropped_text.h"
#include "input/gnome_clipboard.h"
#include "input/kde_keymap.h"
#include "input/known_pointer.h"
#include "input/paste_route.h"
#include "input/pipe_io.h"
#include "input/records.h"
#include "input/seat_keymap.h"
#include "input/wayland_session.h"
#include "input/x11_playback.h"

namespace verdalo::input {
namespace {

constexpr const char* kRemoteDesktopName = "org.gnome.Mutter.RemoteDesktop";
constexpr const char* kRemoteDesktopPath = "/org/gnome/Mutter/RemoteDesktop";
constexpr const char* kRemoteDesktopSession = "org.gnome.Mutter.RemoteDesktop.Session";
constexpr const char* kScreenCastName = "org.gnome.Mutter.ScreenCast";
constexpr const char* kScreenCastPath = "/org/gnome/Mutter/ScreenCast";
constexpr const char* kScreenCastSession = "org.gnome.Mutter.ScreenCast.Session";
constexpr const char* kScreenCastStream = "org.gnome.Mutter.ScreenCast.Stream";
constexpr const char* kDisplayConfigName = "org.gnome.Mutter.DisplayConfig";
constexpr const char* kDisplayConfigPath = "/org/gnome/Mutter/DisplayConfig";

/// How long the streams may take to come up after Start.
constexpr auto kStreamStartTimeout = std::chrono::seconds(10);
/// Pause after the streams are up before the first event; events sent at once were dropped.
constexpr auto kSettleTime = std::chrono::milliseconds(200);
/// D-Bus reply timeout for one event call, in microseconds.
constexpr std::uint64_t kCallTimeoutUs = 2'000'000;
/// poll's timeout for no timeout: between records the server sleeps until something arrives.
constexpr int kNoTimeout = -1;

/// Axis numbers of NotifyPointerAxisDiscrete; a positive step scrolls down or right.
constexpr std::uint32_t kAxisVertical = 0;
constexpr std::uint32_t kAxisHorizontal = 1;

/// One monitor as the compositor lays it out, with the stream that moves the pointer on it.
struct Monitor {
  std::string connector;
  std::string stream;  ///< object path of the screen-cast stream
  Rect area;           ///< position and size in the layout, from the stream's parameters
  bool up = false;     ///< the stream's PipeWire node exists
};

/// The error text of a failed call, for the reason line.
std::string Describe(const sd_bus_error& error, int r) {
  if (error.message) return error.message;
  return std::string("errno ") + std::to_string(-r);
}

/// Connector names of the logical monitors, from DisplayConfig.GetCurrentState.
bool ReadConnectors(sd_bus* bus, std::vector<std::string>& out, std::string& why) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  int r = sd_bus_call_method(bus, kDisplayConfigName, kDisplayConfigPath, kDisplayConfigName, "GetCurrentState",
                             &error, &reply, "");
  if (r < 0) {
    why = base::say(base::Text::kGnomeLayoutUnreadable, {Describe(error, r)});
    sd_bus_error_free(&error);
    return false;
  }
  std::uint32_t serial = 0;
  r = sd_bus_message_read(reply, "u", &serial);
  if (r >= 0) r = sd_bus_message_skip(reply, "a((ssss)a(siiddada{sv})a{sv})");
  if (r >= 0) r = sd_bus_message_enter_container(reply, 'a', "(iiduba(ssss)a{sv})");
  while (r >= 0 && (r = sd_bus_message_enter_container(reply, 'r', "iiduba(ssss)a{sv}")) > 0) {
    std::int32_t x = 0;
    std::int32_t y = 0;
    double scale = 1;
    std::uint32_t transform = 0;
    int primary = 0;
    r = sd_bus_message_read(reply, "iidub", &x, &y, &scale, &transform, &primary);
    if (r >= 0) r = sd_bus_message_enter_container(reply, 'a', "(ssss)");
    bool first = true;
    const char* connector = nullptr;
    const char* vendor = nullptr;
    const char* product = nullptr;
    const char* serialText = nullptr;
    while (r >= 0 && (r = sd_bus_message_read(reply, "(ssss)", &connector, &vendor, &product, &serialText)) > 0) {
      // Mirrored monitors share one logical monitor; one stream covers them all.
      if (first) out.emplace_back(connector);
      first = false;
    }
    if (r >= 0) r = sd_bus_message_exit_container(reply);
    if (r >= 0) r = sd_bus_message_skip(reply, "a{sv}");
    if (r >= 0) r = sd_bus_message_exit_container(reply);
  }
  sd_bus_message_unref(reply);
  if (r < 0 || out.empty()) {
    why = base::say(base::Text::kGnomeLayoutBad);
    return false;
  }
  return true;
}

/// Plays records through one RemoteDesktop session on one D-Bus connection, which a mutex
/// serialises. The pointer position is the player's own: mutter does not tell it on D-Bus.
/// Where the Wayland display can be reached, the keymap of its seat tells which characters the
/// active layout has; those it lacks are pasted through the session's clipboard, or (without it)
/// dropped with a line instead of in mutter's log. With a clipboard a thread serves its reads
/// between records (the user's clipboard, given back, stays the session's to serve).
class GnomePlayer final : public Player {
 public:
  GnomePlayer(sd_bus* bus, std::string session, std::vector<Monitor> monitors, Rect layout,
              std::unique_ptr<wayland::Session> display, std::unique_ptr<gnome::Clipboard> clipboard)
      : bus_(bus), session_(std::move(session)), monitors_(std::move(monitors)), layout_(layout),
        cursor_(layout.left + layout.width / 2, layout.top + layout.height / 2), router_(clipboard != nullptr),
        display_(std::move(display)), clipboard_(std::move(clipboard)) {
    if (display_) keymap_ = std::make_unique<wayland::SeatKeymap>(*display_);
    sd_bus_match_signal(bus_, nullptr, kRemoteDesktopName, session_.c_str(), kRemoteDesktopSession, "Closed",
                        &GnomePlayer::OnClosed, this);
    if (clipboard_) server_ = std::thread([this] { Serve(); });
  }

  ~GnomePlayer() override {
    stop_ = true;
    waker_.Wake();
    if (server_.joinable()) server_.join();
    std::lock_guard<std::mutex> lock(mu_);
    clipboard_.reset();
    if (!dead_) Call(session_.c_str(), "Stop", "");
    sd_bus_flush_close_unref(bus_);
    keymap_.reset();
  }

  void SendInput(const RawInput& record) override {
    std::lock_guard<std::mutex> lock(mu_);
    Drain();
    if (display_ && !display_->Pump()) {
      keymap_.reset();
      display_.reset();
    }
    if (dead_) return;
    for (const x11::XAction& a : translator_.Translate(record, layout_)) {
      for (const paste::Step& s : router_.Feed(a, a.kind != x11::XAction::Kind::kType || OnLayout(a))) {
        if (dead_) return;
        Run(s);
      }
    }
    // A run of characters to paste waits for the next record, or for the server to paste it; and
    // signals the calls above read ahead of their replies wait, unseen by the server's poll.
    lastRecord_ = paste::Clock::now();
    if (clipboard_) waker_.Wake();
  }

  std::int32_t GetSystemMetrics(int index) override {
    std::lock_guard<std::mutex> lock(mu_);
    return dead_ ? 0 : VirtualScreenMetric(layout_, index);
  }

  // The monitors' places in the layout, from their streams: the same the moves are mapped onto.
  std::vector<Rect> Monitors() override {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<Rect> out;
    if (dead_) return out;
    for (const Monitor& m : monitors_) out.push_back(m.area);
    return out;
  }

  // Answers from the pointer the player keeps itself, without waiting for a call in progress.
  void GetCursorPos(std::int32_t& x, std::int32_t& y) override { cursor_.Read(x, y); }

 private:
  static int OnClosed(sd_bus_message*, void* self, sd_bus_error*) {
    static_cast<GnomePlayer*>(self)->dead_ = true;
    return 0;
  }

  // Handles the signals that have arrived (a closed session, reads of the clipboard) without waiting.
  void Drain() {
    while (!dead_ && sd_bus_process(bus_, nullptr) > 0) {
    }
  }

  // Between records: handles what arrives on the bus, so the clipboard's reads are served, and
  // pastes the run of characters that ended a text.
  void Serve() {
    while (!stop_) {
      pollfd p[2] = {{-1, 0, 0}, {waker_.Fd(), POLLIN, 0}};
      int wait = kNoTimeout;
      {
        std::lock_guard<std::mutex> lock(mu_);
        if (auto run = router_.EndIfIdle(lastRecord_, paste::Clock::now()); run && !dead_) Run(*run);
        // After any call: what it read ahead of its reply is handled before the poll.
        Drain();
        if (dead_) return;
        p[0].fd = sd_bus_get_fd(bus_);
        const int events = sd_bus_get_events(bus_);
        p[0].events = static_cast<short>(events > 0 ? events : POLLIN);
        if (router_.Pending()) wait = static_cast<int>(paste::kRunGap.count());
      }
      poll(p, 2, wait);
      waker_.Clear();
    }
  }

  // False when the keymap is known and lacks the character of a kType action. The keyboard (and
  // its keymap) appears with the first virtual event: until the keymap has come, it is asked for
  // (the seat's capabilities, then the keymap) before a character is judged.
  bool OnLayout(const x11::XAction& a) {
    if (keymap_ && !keymap_->Index() && display_ && !(display_->Roundtrip() && display_->Roundtrip())) {
      keymap_.reset();
      display_.reset();
    }
    const kde::KeymapIndex* index = keymap_ ? keymap_->Index() : nullptr;
    return !index || index->OwnKeysym(a.keysym, a.cp) != 0;
  }

  void Run(const paste::Step& s) {
    paste::Carry(s, drops_, [this](const x11::XAction& a) { Play(a); },
                 [this](const std::string& text) { clipboard_->Paste(text, [this] { PasteKeys(); }); });
  }

  // The paste keys (paste::PasteKeysFor: Ctrl+V, or Shift+Insert on a layout without v).
  void PasteKeys() {
    const kde::KeymapIndex* index = keymap_ ? keymap_->Index() : nullptr;
    const paste::PasteKeys keys = paste::PasteKeysFor(!index || index->Key(XKB_KEY_v) != 0);
    Event("NotifyKeyboardKeysym", "ub", keys.modifier, 1);
    Event("NotifyKeyboardKeysym", "ub", keys.key, 1);
    Event("NotifyKeyboardKeysym", "ub", keys.key, 0);
    Event("NotifyKeyboardKeysym", "ub", keys.modifier, 0);
  }

  // One event call on the session; a lost connection ends the player.
  template <typename... Args>
  void Call(const char* path, const char* member, const char* types, Args... args) {
    sd_bus_message* call = nullptr;
    if (sd_bus_message_new_method_call(bus_, &call, kRemoteDesktopName, path, kRemoteDesktopSession, member) < 0)
      return;
    int r = sd_bus_message_append(call, types, args...);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    if (r >= 0) r = sd_bus_call(bus_, call, kCallTimeoutUs, &error, nullptr);
    if (r == -ENOTCONN || r == -ECONNRESET || sd_bus_error_has_name(&error, SD_BUS_ERROR_UNKNOWN_OBJECT) ||
        sd_bus_error_has_name(&error, SD_BUS_ERROR_UNKNOWN_METHOD))
      dead_ = true;
    sd_bus_error_free(&error);
    sd_bus_message_unref(call);
  }

  void Event(const char* member, const char* types, auto... args) { Call(session_.c_str(), member, types, args...); }

  // The monitor that holds a layout point, or the nearest one for a point between monitors.
  const Monitor& MonitorAt(std::int64_t x, std::int64_t y) const {
    const auto distance = [x, y](const Monitor& m) {
      const std::int64_t dx = std::max<std::int64_t>({m.area.left - x, 0, x - (m.area.left + m.area.width - 1)});
      const std::int64_t dy = std::max<std::int64_t>({m.area.top - y, 0, y - (m.area.top + m.area.height - 1)});
      return dx * dx + dy * dy;
    };
    return *std::min_element(monitors_.begin(), monitors_.end(),
                             [&](const Monitor& a, const Monitor& b) { return distance(a) < distance(b); });
  }

  void Play(const x11::XAction& a) {
    using Kind = x11::XAction::Kind;
    switch (a.kind) {
      case Kind::kMoveTo: {
        const Monitor& m = MonitorAt(a.x, a.y);
        const std::int64_t x = std::clamp(a.x, m.area.left, m.area.left + m.area.width - 1);
        const std::int64_t y = std::clamp(a.y, m.area.top, m.area.top + m.area.height - 1);
        Event("NotifyPointerMotionAbsolute", "sdd", m.stream.c_str(), static_cast<double>(x - m.area.left),
              static_cast<double>(y - m.area.top));
        cursor_.Store(x, y);
        break;
      }
      case Kind::kMoveBy:
        Event("NotifyPointerMotionRelative", "dd", static_cast<double>(a.x), static_cast<double>(a.y));
        cursor_.Store(std::clamp(cursor_.Load().x + a.x, layout_.left, layout_.left + layout_.width - 1),
                      std::clamp(cursor_.Load().y + a.y, layout_.top, layout_.top + layout_.height - 1));
        break;
      case Kind::kButton: PlayButton(a.button, a.press); break;
      case Kind::kKey: Event("NotifyKeyboardKeysym", "ub", a.keysym, a.press ? 1 : 0); break;
      case Kind::kType: {
        // mutter finds the key and level (Shift, AltGr) of a keysym on the active layout, and
        // drops one the layout lacks with a line in its own log only: the keymap tells first,
        // and gives the keysym under which the layout lists the character.
        std::uint32_t keysym = a.keysym;
        if (const kde::KeymapIndex* index = keymap_ ? keymap_->Index() : nullptr) {
          keysym = index->OwnKeysym(a.keysym, a.cp);
          if (keysym == 0) {
            TellDrop(drops_, a.cp, DropReason::kNotOnLayout);
            break;
          }
        }
        Event("NotifyKeyboardKeysym", "ub", keysym, 1);
        Event("NotifyKeyboardKeysym", "ub", keysym, 0);
        break;
      }
      case Kind::kDrop: TellDrop(drops_, a.cp, DropReason::kNoKeysym); break;
    }
  }

  // Pointer buttons by their Linux codes; the wheel buttons as one discrete step on press.
  void PlayButton(unsigned button, bool press) {
    switch (button) {
      case x11::kButtonLeft: Event("NotifyPointerButton", "ib", BTN_LEFT, press ? 1 : 0); return;
      case x11::kButtonRight: Event("NotifyPointerButton", "ib", BTN_RIGHT, press ? 1 : 0); return;
      case x11::kButtonMiddle: Event("NotifyPointerButton", "ib", BTN_MIDDLE, press ? 1 : 0); return;
      default: break;
    }
    if (!press) return;
    switch (button) {
      case x11::kButtonWheelUp: Event("NotifyPointerAxisDiscrete", "ui", kAxisVertical, -1); return;
      case x11::kButtonWheelDown: Event("NotifyPointerAxisDiscrete", "ui", kAxisVertical, 1); return;
      case x11::kButtonWheelLeft: Event("NotifyPointerAxisDiscrete", "ui", kAxisHorizontal, -1); return;
      case x11::kButtonWheelRight: Event("NotifyPointerAxisDiscrete", "ui", kAxisHorizontal, 1); return;
      default: return;
    }
  }

  std::mutex mu_;
  sd_bus* const bus_;
  const std::string session_;
  const std::vector<Monitor> monitors_;
  const Rect layout_;
  KnownPointer cursor_;
  bool dead_ = false;
  x11::RecordTranslator translator_;
  paste::Router router_;
  DropReporter drops_;
  std::unique_ptr<wayland::Session> display_;      ///< null where the Wayland display is not reached
  std::unique_ptr<wayland::SeatKeymap> keymap_;  ///< follows display_'s seat keyboard
  std::unique_ptr<gnome::Clipboard> clipboard_;  ///< null with the clipboard route off or unavailable
  std::atomic<bool> stop_{false};
  Waker waker_;  ///< wakes the server
  paste::Clock::time_point lastRecord_;               ///< when the last record came
  std::thread server_;  ///< serves the clipboard's reads between records
};

/// Builds the session step by step on one connection; owns the connection until it is handed on.
class SessionBuilder {
 public:
  ~SessionBuilder() {
    if (bus_) sd_bus_flush_close_unref(bus_);
  }

  std::unique_ptr<Player> Build(std::string& why, std::string& route) {
    int r = sd_bus_open_user(&bus_);
    if (r < 0) {
      bus_ = nullptr;
      why = base::say(base::Text::kGnomeNoBus);
      return nullptr;
    }
    std::vector<std::string> connectors;
    if (!ReadConnectors(bus_, connectors, why)) return nullptr;
    std::string session;
    if (!CallForPath(kRemoteDesktopName, kRemoteDesktopPath, kRemoteDesktopName, "CreateSession", session, why))
      return nullptr;
    char* sessionId = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    r = sd_bus_get_property_string(bus_, kRemoteDesktopName, session.c_str(), kRemoteDesktopSession, "SessionId",
                                   &error, &sessionId);
    if (r < 0) return Fail(base::say(base::Text::kGnomeSessionIdStep), error, r, why);
    std::string castSession;
    const bool created = CallForPath(kScreenCastName, kScreenCastPath, kScreenCastName, "CreateSession",
                                     castSession, why, "a{sv}", 1, "remote-desktop-session-id", "s", sessionId);
    free(sessionId);
    if (!created) return nullptr;
    for (const std::string& connector : connectors) {
      Monitor m;
      m.connector = connector;
      // The cursor is not drawn into the stream: nobody watches it, it only carries coordinates.
      if (!CallForPath(kScreenCastName, castSession.c_str(), kScreenCastSession, "RecordMonitor", m.stream, why,
                       "sa{sv}", connector.c_str(), 1, "cursor-mode", "u", 0u))
        return nullptr;
      monitors_.push_back(std::move(m));
    }
    std::vector<sd_bus_slot*> slots(monitors_.size(), nullptr);
    for (std::size_t i = 0; i < monitors_.size(); ++i) {
      Monitor& m = monitors_[i];
      r = sd_bus_match_signal(bus_, &slots[i], kScreenCastName, m.stream.c_str(), kScreenCastStream,
                              "PipeWireStreamAdded", &SessionBuilder::OnStreamAdded, &m);
      if (r < 0) {
        for (sd_bus_slot* slot : slots) sd_bus_slot_unref(slot);
        why = base::say(base::Text::kGnomeNoSignal);
        return nullptr;
      }
    }
    r = sd_bus_call_method(bus_, kRemoteDesktopName, session.c_str(), kRemoteDesktopSession, "Start", &error,
                           nullptr, "");
    const bool up = r >= 0 && WaitStreams(why);
    for (sd_bus_slot* slot : slots) sd_bus_slot_unref(slot);
    if (r < 0) return Fail(base::say(base::Text::kGnomeStartStep), error, r, why);
    if (!up) return nullptr;
    Rect layout;
    if (!ReadAreas(layout, why)) return nullptr;
    // The clipboard, for the characters the layout lacks, unless VERDALO_CLIPBOARD turns it off.
    const bool asked = paste::RouteOn(std::getenv("VERDALO_CLIPBOARD"));
    std::string unavailable;
    std::unique_ptr<gnome::Clipboard> clipboard = asked ? gnome::Clipboard::Enable(bus_, session, unavailable) : nullptr;
    route = paste::RouteNote(asked, unavailable);
    std::this_thread::sleep_for(kSettleTime);
    sd_bus* bus = bus_;
    bus_ = nullptr;
    // The Wayland display only for the keymap: without it, every keysym goes to mutter.
    std::string noDisplay;
    return std::make_unique<GnomePlayer>(bus, session, std::move(monitors_), layout,
                                         wayland::Session::Connect(noDisplay), std::move(clipboard));
  }

 private:
  static int OnStreamAdded(sd_bus_message*, void* monitor, sd_bus_error*) {
    static_cast<Monitor*>(monitor)->up = true;
    return 0;
  }

  std::unique_ptr<Player> Fail(const std::string& what, sd_bus_error& error, int r, std::string& why) {
    why = base::say(base::Text::kGnomeStepFailed, {what, Describe(error, r)});
    sd_bus_error_free(&error);
    return nullptr;
  }

  // Calls a method that answers one object path.
  template <typename... Args>
  bool CallForPath(const char* name, const char* path, const char* iface, const char* member, std::string& out,
                   std::string& why, const char* types = "", Args... args) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int r = sd_bus_call_method(bus_, name, path, iface, member, &error, &reply, types, args...);
    const char* result = nullptr;
    if (r >= 0) r = sd_bus_message_read(reply, "o", &result);
    if (r >= 0) out = result;
    sd_bus_message_unref(reply);
    if (r < 0) {
      why = base::say(base::Text::kGnomeRefused, {member, Describe(error, r)});
      sd_bus_error_free(&error);
      return false;
    }
    return true;
  }

  // Waits until every stream's PipeWire node exists: from then on mutter takes events.
  bool WaitStreams(std::string& why) {
    const auto deadline = std::chrono::steady_clock::now() + kStreamStartTimeout;
    const auto allUp = [this] {
      return std::all_of(monitors_.begin(), monitors_.end(), [](const Monitor& m) { return m.up; });
    };
    while (!allUp()) {
      const int r = sd_bus_process(bus_, nullptr);
      if (r < 0) break;
      if (r > 0) continue;
      const auto left = deadline - std::chrono::steady_clock::now();
      if (left <= std::chrono::steady_clock::duration::zero()) break;
      sd_bus_wait(bus_, static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(left).count()));
    }
    if (!allUp()) why = base::say(base::Text::kGnomeNoStream);
    return allUp();
  }

  // Each stream's place in the layout, and the rectangle that covers them all.
  bool ReadAreas(Rect& layout, std::string& why) {
    std::int64_t right = 0;
    std::int64_t bottom = 0;
    bool first = true;
    for (Monitor& m : monitors_) {
      sd_bus_error error = SD_BUS_ERROR_NULL;
      sd_bus_message* reply = nullptr;
      int r = sd_bus_get_property(bus_, kScreenCastName, m.stream.c_str(), kScreenCastStream, "Parameters", &error,
                                  &reply, "a{sv}");
      bool havePosition = false;
      bool haveSize = false;
      if (r >= 0) r = sd_bus_message_enter_container(reply, 'a', "{sv}");
      while (r >= 0 && (r = sd_bus_message_enter_container(reply, 'e', "sv")) > 0) {
        const char* key = nullptr;
        r = sd_bus_message_read(reply, "s", &key);
        std::int32_t a = 0;
        std::int32_t b = 0;
        const std::string k = key ? key : "";
        if (r >= 0 && (k == "position" || k == "size")) {
          r = sd_bus_message_read(reply, "v", "(ii)", &a, &b);
          if (k == "position") m.area.left = a, m.area.top = b, havePosition = true;
          if (k == "size") m.area.width = a, m.area.height = b, haveSize = true;
        } else if (r >= 0) {
          r = sd_bus_message_skip(reply, "v");
        }
        if (r >= 0) r = sd_bus_message_exit_container(reply);
      }
      sd_bus_message_unref(reply);
      sd_bus_error_free(&error);
      if (r < 0 || !havePosition || !haveSize || m.area.width < 1 || m.area.height < 1) {
        why = base::say(base::Text::kGnomeNoGeometry, {m.connector});
        return false;
      }
      if (first || m.area.left < layout.left) layout.left = m.area.left;
      if (first || m.area.top < layout.top) layout.top = m.area.top;
      right = first ? m.area.left + m.area.width : std::max(right, m.area.left + m.area.width);
      bottom = first ? m.area.top + m.area.height : std::max(bottom, m.area.top + m.area.height);
      first = false;
    }
    layout.width = right - layout.left;
    layout.height = bottom - layout.top;
    return true;
  }

  sd_bus* bus_ = nullptr;
  std::vector<Monitor> monitors_;
};

}  // namespace

std::unique_ptr<Player> OpenGnomePlayer(std::string& why, std::string& route) {
  return SessionBuilder().Build(why, route);
}

}  // namespace verdalo::input
