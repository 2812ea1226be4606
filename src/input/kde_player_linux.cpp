#include "input/kde_player.h"

#include <linux/input-event-codes.h>
#include <poll.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "base/texts.h"
#include "fake-input-client-protocol.h"
#include "input/data_control.h"
#include "input/dropped_text.h"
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

/// The fake-input version whose requests we use (absolute motion since 3, keys since 4).
constexpr std::uint32_t kFakeInputVersion = 4;
/// Scroll distance of one wheel notch, in the compositor's axis units (libinput's 15 degrees).
constexpr double kNotchAxisValue = 15.0;
/// Button and key states of the fake-input requests.
constexpr std::uint32_t kReleased = 0;
constexpr std::uint32_t kPressed = 1;
/// poll's timeout for no timeout: between records the server sleeps until something arrives.
constexpr int kNoTimeout = -1;

/// Plays records through org_kde_kwin_fake_input on one Wayland connection, which a mutex
/// serialises. KWin does not tell clients where the pointer is, so the position is the player's own.
/// Characters the layout lacks are pasted through data control; a thread then serves the
/// clipboard's reads between records (the user's clipboard, given back, stays ours to serve).
class KdePlayer final : public Player {
 public:
  explicit KdePlayer(std::unique_ptr<wayland::Session> session) : session_(std::move(session)) {}
  KdePlayer(const KdePlayer&) = delete;
  KdePlayer& operator=(const KdePlayer&) = delete;

  ~KdePlayer() override {
    stop_ = true;
    waker_.Wake();
    if (server_.joinable()) server_.join();
    clipboard_.reset();
    keymap_.reset();
    if (fake_) org_kde_kwin_fake_input_destroy(fake_);
  }

  /// Binds fake input, authenticates, reads the keymap and (unless VERDALO_CLIPBOARD turns it
  /// off) binds data control; false with the reason in `why`. `route` says how characters the
  /// layout lacks are typed.
  bool Open(std::string& why, std::string& route) {
    fake_ = static_cast<org_kde_kwin_fake_input*>(session_->Bind(org_kde_kwin_fake_input_interface, kFakeInputVersion));
    if (!fake_) {
      why = base::say(base::Text::kKdeMissing);
      return false;
    }
    org_kde_kwin_fake_input_authenticate(fake_, "Verdalo", base::say(base::Text::kKdeAuthReason).c_str());
    // KWin always has a keyboard; its keymap tells which key types which character.
    keymap_ = std::make_unique<wayland::SeatKeymap>(*session_);
    // The seat's capabilities, then (the keyboard asked for) its keymap.
    if (!session_->Roundtrip() || !session_->Roundtrip()) {
      why = base::say(base::Text::kKdeLost);
      return false;
    }
    const Rect layout = session_->Layout();
    if (layout.width < 1 || layout.height < 1) {
      why = base::say(base::Text::kKdeNoOutputs);
      return false;
    }
    cursor_.Store(layout.left + layout.width / 2, layout.top + layout.height / 2);
    const bool asked = paste::RouteOn(std::getenv("VERDALO_CLIPBOARD"));
    std::string unavailable;
    if (asked) clipboard_ = wayland::DataControl::Open(*session_, unavailable);
    route = paste::RouteNote(asked, unavailable);
    router_ = paste::Router(clipboard_ != nullptr);
    if (clipboard_) server_ = std::thread([this] { Serve(); });
    return true;
  }

  void SendInput(const RawInput& record) override {
    std::lock_guard<std::mutex> lock(mu_);
    if (dead_) return;
    for (const x11::XAction& a : translator_.Translate(record, session_->Layout())) {
      const bool onLayout = a.kind != x11::XAction::Kind::kType || Index().Stroke(a.keysym, a.cp).has_value();
      for (const paste::Step& s : router_.Feed(a, onLayout)) Run(s);
    }
    // Wait until KWin has taken the requests, and read what it said meanwhile (keymap, outputs).
    if (!session_->Roundtrip()) dead_ = true;
    // A run of characters to paste waits for the next record, or for the server to paste it.
    lastRecord_ = paste::Clock::now();
    if (router_.Pending()) waker_.Wake();
  }

  std::int32_t GetSystemMetrics(int index) override {
    std::lock_guard<std::mutex> lock(mu_);
    if (dead_) return 0;
    if (!session_->Pump()) {
      dead_ = true;
      return 0;
    }
    return VirtualScreenMetric(session_->Layout(), index);
  }

  // The outputs' logical rectangles (xdg-output where offered), in the layout of absolute motion.
  std::vector<Rect> Monitors() override {
    std::lock_guard<std::mutex> lock(mu_);
    if (dead_) return {};
    return session_->Outputs();
  }

  // Answers from the pointer the player keeps itself, without waiting for a call in progress.
  void GetCursorPos(std::int32_t& x, std::int32_t& y) override { cursor_.Read(x, y); }

 private:
  // The keymap's index; an empty one until KWin has sent the keymap.
  const kde::KeymapIndex& Index() const {
    static const kde::KeymapIndex kNone;
    const kde::KeymapIndex* index = keymap_->Index();
    return index ? *index : kNone;
  }

  // Between records: handles what arrives, so the clipboard's reads are served, and pastes the
  // run of characters that ended a text.
  void Serve() {
    while (!stop_) {
      pollfd p[2] = {{-1, POLLIN, 0}, {waker_.Fd(), POLLIN, 0}};
      int wait = kNoTimeout;
      {
        std::lock_guard<std::mutex> lock(mu_);
        if (auto run = router_.EndIfIdle(lastRecord_, paste::Clock::now()); run && !dead_) Run(*run);
        if (dead_ || !session_->Pump()) {
          dead_ = true;
          return;
        }
        p[0].fd = wl_display_get_fd(session_->Display());
        if (router_.Pending()) wait = static_cast<int>(paste::kRunGap.count());
      }
      poll(p, 2, wait);
      waker_.Clear();
    }
  }

  void Run(const paste::Step& s) {
    paste::Carry(s, drops_, [this](const x11::XAction& a) { Play(a); },
                 [this](const std::string& text) { clipboard_->Paste(text, [this] { PasteKeys(); }); });
  }

  // The paste keys, by their keys on the active layout (paste::PasteKeysFor).
  void PasteKeys() {
    const paste::PasteKeys keys = paste::PasteKeysFor(Index().Key(XKB_KEY_v) != 0);
    const std::uint32_t modifier = Index().Key(keys.modifier) ? Index().Key(keys.modifier) : keys.modifierCode;
    const std::uint32_t key = Index().Key(keys.key) ? Index().Key(keys.key) : keys.keyCode;
    org_kde_kwin_fake_input_keyboard_key(fake_, modifier, kPressed);
    org_kde_kwin_fake_input_keyboard_key(fake_, key, kPressed);
    org_kde_kwin_fake_input_keyboard_key(fake_, key, kReleased);
    org_kde_kwin_fake_input_keyboard_key(fake_, modifier, kReleased);
  }

  void Play(const x11::XAction& a) {
    using Kind = x11::XAction::Kind;
    switch (a.kind) {
      case Kind::kMoveTo:
        org_kde_kwin_fake_input_pointer_motion_absolute(fake_, wl_fixed_from_int(static_cast<int>(a.x)),
                                                        wl_fixed_from_int(static_cast<int>(a.y)));
        cursor_.Store(a.x, a.y);
        break;
      case Kind::kMoveBy: {
        org_kde_kwin_fake_input_pointer_motion(fake_, wl_fixed_from_int(static_cast<int>(a.x)),
                                               wl_fixed_from_int(static_cast<int>(a.y)));
        const Rect r = session_->Layout();
        const Point c = cursor_.Load();
        cursor_.Store(std::clamp(c.x + a.x, r.left, r.left + std::max<std::int64_t>(r.width, 1) - 1),
                      std::clamp(c.y + a.y, r.top, r.top + std::max<std::int64_t>(r.height, 1) - 1));
        break;
      }
      case Kind::kButton: PlayButton(a.button, a.press); break;
      case Kind::kKey: {
        // A release goes to the key its press used, even if the keymap changed since.
        std::uint32_t key = 0;
        if (const auto it = held_.find(a.vk); !a.press && it != held_.end()) {
          key = it->second;
          held_.erase(it);
        } else {
          key = Index().Key(a.keysym);
          if (a.press && key != 0) held_[a.vk] = key;
        }
        if (key != 0) org_kde_kwin_fake_input_keyboard_key(fake_, key, a.press ? kPressed : kReleased);
        break;
      }
      case Kind::kType: {
        // Characters that the active layout cannot type are dropped: fake input sends keys only.
        const auto stroke = Index().Stroke(a.keysym, a.cp);
        if (!stroke) {
          TellDrop(drops_, a.cp, DropReason::kNotOnLayout);
          break;
        }
        for (std::uint32_t m : stroke->modifiers) org_kde_kwin_fake_input_keyboard_key(fake_, m, kPressed);
        org_kde_kwin_fake_input_keyboard_key(fake_, stroke->key, kPressed);
        org_kde_kwin_fake_input_keyboard_key(fake_, stroke->key, kReleased);
        for (auto m = stroke->modifiers.rbegin(); m != stroke->modifiers.rend(); ++m)
          org_kde_kwin_fake_input_keyboard_key(fake_, *m, kReleased);
        break;
      }
      case Kind::kDrop: TellDrop(drops_, a.cp, DropReason::kNoKeysym); break;
    }
  }

  // Pointer buttons by their Linux codes; the wheel buttons as one notch of axis on press.
  void PlayButton(unsigned button, bool press) {
    const std::uint32_t state = press ? kPressed : kReleased;
    switch (button) {
      case x11::kButtonLeft: org_kde_kwin_fake_input_button(fake_, BTN_LEFT, state); return;
      case x11::kButtonRight: org_kde_kwin_fake_input_button(fake_, BTN_RIGHT, state); return;
      case x11::kButtonMiddle: org_kde_kwin_fake_input_button(fake_, BTN_MIDDLE, state); return;
      default: break;
    }
    if (!press) return;
    // Wayland axes: positive scrolls down or right.
    const auto axis = [this](std::uint32_t which, double value) {
      org_kde_kwin_fake_input_axis(fake_, which, wl_fixed_from_double(value));
    };
    switch (button) {
      case x11::kButtonWheelUp: axis(WL_POINTER_AXIS_VERTICAL_SCROLL, -kNotchAxisValue); return;
      case x11::kButtonWheelDown: axis(WL_POINTER_AXIS_VERTICAL_SCROLL, kNotchAxisValue); return;
      case x11::kButtonWheelLeft: axis(WL_POINTER_AXIS_HORIZONTAL_SCROLL, -kNotchAxisValue); return;
      case x11::kButtonWheelRight: axis(WL_POINTER_AXIS_HORIZONTAL_SCROLL, kNotchAxisValue); return;
      default: return;
    }
  }

  std::mutex mu_;
  const std::unique_ptr<wayland::Session> session_;
  org_kde_kwin_fake_input* fake_ = nullptr;
  std::unique_ptr<wayland::SeatKeymap> keymap_;
  KnownPointer cursor_;
  bool dead_ = false;
  x11::RecordTranslator translator_;
  paste::Router router_{false};
  DropReporter drops_;
  std::unordered_map<std::uint16_t, std::uint32_t> held_;
  std::unique_ptr<wayland::DataControl> clipboard_;  ///< null with the clipboard route off or unavailable
  std::atomic<bool> stop_{false};
  Waker waker_;  ///< wakes the server
  paste::Clock::time_point lastRecord_;               ///< when the last record came
  std::thread server_;  ///< serves the clipboard's reads between records
};

}  // namespace

std::unique_ptr<Player> OpenKdePlayer(std::unique_ptr<wayland::Session> session, std::string& why,
                                      std::string& route) {
  auto player = std::make_unique<KdePlayer>(std::move(session));
  if (!player->Open(why, route)) return nullptr;
  return player;
}

}  // namespace verdalo::input
