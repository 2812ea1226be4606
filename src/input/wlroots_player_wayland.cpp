#include "input/wlroots_player.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <chrono>
#include <mutex>

#include "base/texts.h"
#include "input/dropped_text.h"
#include "input/records.h"
#include "input/wlroots_playback.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace verdalo::input {
namespace {

/// Versions we speak: the virtual pointer's first (axis_discrete is there), the keyboard's only.
constexpr std::uint32_t kPointerManagerVersion = 1;
constexpr std::uint32_t kKeyboardManagerVersion = 1;

/// Plays records on one Wayland connection, which a mutex serialises.
class WlrootsPlayer final : public Player {
 public:
  WlrootsPlayer(std::unique_ptr<wayland::Session> session, zwlr_virtual_pointer_manager_v1* pointers,
                zwp_virtual_keyboard_manager_v1* keyboards, const Rect& layout)
      : session_(std::move(session)),
        pointers_(pointers),
        keyboards_(keyboards),
        pointer_(zwlr_virtual_pointer_manager_v1_create_virtual_pointer(pointers, session_->Seat())),
        keyboard_(zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(keyboards, session_->Seat())),
        translator_(layout),
        cursor_(translator_.Cursor()),
        start_(std::chrono::steady_clock::now()) {}

  ~WlrootsPlayer() override {
    std::lock_guard<std::mutex> lock(mu_);
    zwp_virtual_keyboard_v1_destroy(keyboard_);
    zwlr_virtual_pointer_v1_destroy(pointer_);
    zwlr_virtual_pointer_manager_v1_destroy(pointers_);
    wl_proxy_destroy(reinterpret_cast<wl_proxy*>(keyboards_));  // the manager has no destroy request
    session_->Roundtrip();
  }

  /// Uploads the first keymap and the empty modifier state; false when the compositor refuses.
  bool Start() {
    std::lock_guard<std::mutex> lock(mu_);
    UploadKeymap();
    zwp_virtual_keyboard_v1_modifiers(keyboard_, 0, 0, 0, 0);
    return session_->Roundtrip();
  }

  void SendInput(const RawInput& record) override {
    std::lock_guard<std::mutex> lock(mu_);
    if (dead_ || !session_->Pump()) {
      dead_ = true;
      return;
    }
    const Rect layout = session_->Layout();
    for (const wlroots::Step& s : translator_.Translate(record, layout)) Play(s);
    {
      std::lock_guard<std::mutex> cursorLock(cursorMu_);
      cursor_ = translator_.Cursor();
    }
    if (!session_->Pump()) dead_ = true;
  }

  std::int32_t GetSystemMetrics(int index) override {
    std::lock_guard<std::mutex> lock(mu_);
    if (dead_) return 0;
    const Rect layout = session_->Layout();
    switch (index) {
      case kSmXVirtualScreen: return static_cast<std::int32_t>(layout.left);
      case kSmYVirtualScreen: return static_cast<std::int32_t>(layout.top);
      case kSmCxVirtualScreen: return static_cast<std::int32_t>(layout.width);
      case kSmCyVirtualScreen: return static_cast<std::int32_t>(layout.height);
      default: return 0;
    }
  }

  // The outputs' logical rectangles (xdg-output where offered), in the layout the absolute
  // motion is mapped onto.
  std::vector<Rect> Monitors() override {
    std::lock_guard<std::mutex> lock(mu_);
    if (dead_) return {};
    return session_->Outputs();
  }

  // wlroots does not tell where the pointer is: this is where our own moves have put it,
  // starting at the layout's centre. It waits on nothing but a short lock.
  void GetCursorPos(std::int32_t& x, std::int32_t& y) override {
    std::lock_guard<std::mutex> lock(cursorMu_);
    x = static_cast<std::int32_t>(cursor_.x);
    y = static_cast<std::int32_t>(cursor_.y);
  }

 private:
  /// Milliseconds since the player opened: the clock of every request's time.
  std::uint32_t Now() const {
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count());
  }

  void Play(const wlroots::Step& s) {
    using Kind = wlroots::Step::Kind;
    const std::uint32_t t = Now();
    switch (s.kind) {
      case Kind::kMotionAbsolute:
        zwlr_virtual_pointer_v1_motion_absolute(pointer_, t, static_cast<std::uint32_t>(s.x),
                                                static_cast<std::uint32_t>(s.y), static_cast<std::uint32_t>(s.xExtent),
                                                static_cast<std::uint32_t>(s.yExtent));
        zwlr_virtual_pointer_v1_frame(pointer_);
        break;
      case Kind::kMotion:
        zwlr_virtual_pointer_v1_motion(pointer_, t, wl_fixed_from_int(static_cast<int>(s.x)),
                                       wl_fixed_from_int(static_cast<int>(s.y)));
        zwlr_virtual_pointer_v1_frame(pointer_);
        break;
      case Kind::kButton:
        zwlr_virtual_pointer_v1_button(pointer_, t, s.code,
                                       s.press ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
        zwlr_virtual_pointer_v1_frame(pointer_);
        break;
      case Kind::kAxis:
        zwlr_virtual_pointer_v1_axis_source(pointer_, WL_POINTER_AXIS_SOURCE_WHEEL);
        zwlr_virtual_pointer_v1_axis_discrete(pointer_, t, s.code, wl_fixed_from_double(s.steps * wlroots::kScrollPerStep),
                                              s.steps);
        zwlr_virtual_pointer_v1_frame(pointer_);
        break;
      case Kind::kKeymap: UploadKeymap(); break;
      case Kind::kKey:
        zwp_virtual_keyboard_v1_key(keyboard_, t, s.code,
                                    s.press ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
        break;
      case Kind::kModifiers: zwp_virtual_keyboard_v1_modifiers(keyboard_, s.depressed, 0, s.locked, 0); break;
      case Kind::kDrop: TellDrop(drops_, s.cp, static_cast<DropReason>(s.code)); break;
    }
  }

  // The keymap goes to the compositor as a sealed memory file holding the text and a NUL.
  void UploadKeymap() {
    const std::string text = translator_.Keymap().Text();
    const int fd = memfd_create("verdalo-keymap", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return;
    const std::size_t size = text.size() + 1;
    if (write(fd, text.c_str(), size) == static_cast<ssize_t>(size)) {
      fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
      zwp_virtual_keyboard_v1_keymap(keyboard_, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, static_cast<std::uint32_t>(size));
      // The descriptor is duplicated into the message; ours can go once the message is out.
      wl_display_flush(session_->Display());
    }
    close(fd);
  }

  std::mutex mu_;
  std::unique_ptr<wayland::Session> session_;
  zwlr_virtual_pointer_manager_v1* const pointers_;
  zwp_virtual_keyboard_manager_v1* const keyboards_;
  zwlr_virtual_pointer_v1* const pointer_;
  zwp_virtual_keyboard_v1* const keyboard_;
  wlroots::RecordTranslator translator_;
  DropReporter drops_;
  bool dead_ = false;
  std::mutex cursorMu_;  ///< guards cursor_ alone, so reading it never waits on the compositor
  Point cursor_;
  const std::chrono::steady_clock::time_point start_;
};

}  // namespace

bool OffersWlroots(const wayland::Session& session) {
  return session.Find(kWlrootsPointerGlobal) && session.Find(kWlrootsKeyboardGlobal) && session.Seat();
}

std::unique_ptr<Player> OpenWlrootsPlayer(std::unique_ptr<wayland::Session> session, std::string& why) {
  if (!OffersWlroots(*session)) {
    why = base::say(base::Text::kWlrootsMissing, {kWlrootsPointerGlobal, kWlrootsKeyboardGlobal});
    return nullptr;
  }
  auto* pointers = static_cast<zwlr_virtual_pointer_manager_v1*>(
      session->Bind(zwlr_virtual_pointer_manager_v1_interface, kPointerManagerVersion));
  auto* keyboards = static_cast<zwp_virtual_keyboard_manager_v1*>(
      session->Bind(zwp_virtual_keyboard_manager_v1_interface, kKeyboardManagerVersion));
  const Rect layout = session->Layout();
  auto player = std::make_unique<WlrootsPlayer>(std::move(session), pointers, keyboards, layout);
  if (!player->Start()) {
    why = base::say(base::Text::kWlrootsRefused);
    return nullptr;  // the connection is in error; closing it is all that is left
  }
  return player;
}

}  // namespace verdalo::input
