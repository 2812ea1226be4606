#include "input/kde_player.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "fake-input-client-protocol.h"
#include "input/kde_keymap.h"
#include "input/records.h"
#include "input/x11_playback.h"

namespace verdalo::input {
namespace {

/// The fake-input version whose requests we use (absolute motion since 3, keys since 4).
constexpr std::uint32_t kFakeInputVersion = 4;
/// wl_output version with the scale and done events.
constexpr std::uint32_t kOutputVersion = 2;
/// wl_seat version we bind; the keyboard's keymap is all we need from it.
constexpr std::uint32_t kSeatVersion = 1;
/// Linux input event codes of the three pointer buttons.
constexpr std::uint32_t kBtnLeft = 0x110;
constexpr std::uint32_t kBtnRight = 0x111;
constexpr std::uint32_t kBtnMiddle = 0x112;
/// Scroll distance of one wheel notch, in the compositor's axis units (libinput's 15 degrees).
constexpr double kNotchAxisValue = 15.0;
/// Button and key states of the fake-input requests.
constexpr std::uint32_t kReleased = 0;
constexpr std::uint32_t kPressed = 1;

/// One wl_output and what it has said about itself.
struct Output {
  wl_output* proxy = nullptr;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t transform = WL_OUTPUT_TRANSFORM_NORMAL;
  std::int32_t modeWidth = 0;
  std::int32_t modeHeight = 0;
  std::int32_t scale = 1;

  /// The output's rectangle in the compositor's layout (logical pixels).
  Rect Area() const {
    const bool turned = transform % 2 == 1;  // 90 and 270 degrees, flipped or not
    const std::int32_t s = std::max(scale, 1);
    const std::int64_t w = (turned ? modeHeight : modeWidth) / s;
    const std::int64_t h = (turned ? modeWidth : modeHeight) / s;
    return Rect{x, y, w, h};
  }
};

/// Plays records through org_kde_kwin_fake_input on one Wayland connection, which a mutex
/// serialises. KWin does not tell clients where the pointer is, so the position is the player's own.
class KdePlayer final : public Player {
 public:
  KdePlayer() = default;
  KdePlayer(const KdePlayer&) = delete;
  KdePlayer& operator=(const KdePlayer&) = delete;

  ~KdePlayer() override {
    for (Output* o : outputs_) {
      wl_output_destroy(o->proxy);
      delete o;
    }
    if (keyboard_) wl_keyboard_destroy(keyboard_);
    if (seat_) wl_seat_destroy(seat_);
    if (fake_) org_kde_kwin_fake_input_destroy(fake_);
    if (registry_) wl_registry_destroy(registry_);
    if (xkb_) xkb_context_unref(xkb_);
    if (display_) wl_display_disconnect(display_);
  }

  /// Connects and binds; false with the reason in `why`.
  bool Open(std::string& why) {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    display_ = wl_display_connect(nullptr);
    if (!display_) {
      why = name && *name ? "无法连接 Wayland 显示 \"" + std::string(name) + "\""
                          : "没有 Wayland 显示（WAYLAND_DISPLAY 未设置）";
      return false;
    }
    xkb_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    registry_ = wl_display_get_registry(display_);
    static const wl_registry_listener kRegistry = {&KdePlayer::OnGlobal, &KdePlayer::OnGlobalRemove};
    wl_registry_add_listener(registry_, &kRegistry, this);
    // Globals first, then what the bound objects say about themselves (modes, keymap).
    if (wl_display_roundtrip(display_) < 0 || wl_display_roundtrip(display_) < 0) {
      why = "Wayland 显示的连接中断";
      return false;
    }
    if (!fake_) {
      why = "Wayland 合成器没有提供 KDE 的 org_kde_kwin_fake_input 接口"
            "（KWin 只对桌面文件声明了它的程序提供）";
      return false;
    }
    org_kde_kwin_fake_input_authenticate(fake_, "Verdalo", "把手机当作触摸板和键盘");
    wl_display_roundtrip(display_);
    if (Layout().width < 1) {
      why = "Wayland 合成器没有报告任何显示器";
      return false;
    }
    const Rect layout = Layout();
    cursor_ = Point{layout.left + layout.width / 2, layout.top + layout.height / 2};
    return true;
  }

  void SendInput(const RawInput& record) override {
    std::lock_guard<std::mutex> lock(mu_);
    if (dead_) return;
    for (const x11::XAction& a : translator_.Translate(record, Layout())) Play(a);
    // Wait until KWin has taken the requests, and read what it said meanwhile (keymap, outputs).
    if (wl_display_roundtrip(display_) < 0) dead_ = true;
  }

  std::int32_t GetSystemMetrics(int index) override {
    std::lock_guard<std::mutex> lock(mu_);
    if (dead_) return 0;
    if (wl_display_roundtrip(display_) < 0) {
      dead_ = true;
      return 0;
    }
    const Rect r = Layout();
    switch (index) {
      case kSmXVirtualScreen: return static_cast<std::int32_t>(r.left);
      case kSmYVirtualScreen: return static_cast<std::int32_t>(r.top);
      case kSmCxVirtualScreen: return static_cast<std::int32_t>(r.width);
      case kSmCyVirtualScreen: return static_cast<std::int32_t>(r.height);
      default: return 0;
    }
  }

  void GetCursorPos(std::int32_t& x, std::int32_t& y) override {
    std::lock_guard<std::mutex> lock(mu_);
    x = static_cast<std::int32_t>(cursor_.x);
    y = static_cast<std::int32_t>(cursor_.y);
  }

 private:
  // The rectangle that covers every output.
  Rect Layout() const {
    Rect out;
    std::int64_t right = 0;
    std::int64_t bottom = 0;
    bool first = true;
    for (const Output* o : outputs_) {
      const Rect a = o->Area();
      if (a.width < 1 || a.height < 1) continue;
      out.left = first ? a.left : std::min(out.left, a.left);
      out.top = first ? a.top : std::min(out.top, a.top);
      right = first ? a.left + a.width : std::max(right, a.left + a.width);
      bottom = first ? a.top + a.height : std::max(bottom, a.top + a.height);
      first = false;
    }
    if (first) return Rect{};
    out.width = right - out.left;
    out.height = bottom - out.top;
    return out;
  }

  void Play(const x11::XAction& a) {
    using Kind = x11::XAction::Kind;
    switch (a.kind) {
      case Kind::kMoveTo:
        org_kde_kwin_fake_input_pointer_motion_absolute(fake_, wl_fixed_from_int(static_cast<int>(a.x)),
                                                        wl_fixed_from_int(static_cast<int>(a.y)));
        cursor_ = Point{a.x, a.y};
        break;
      case Kind::kMoveBy: {
        org_kde_kwin_fake_input_pointer_motion(fake_, wl_fixed_from_int(static_cast<int>(a.x)),
                                               wl_fixed_from_int(static_cast<int>(a.y)));
        const Rect r = Layout();
        cursor_.x = std::clamp(cursor_.x + a.x, r.left, r.left + std::max<std::int64_t>(r.width, 1) - 1);
        cursor_.y = std::clamp(cursor_.y + a.y, r.top, r.top + std::max<std::int64_t>(r.height, 1) - 1);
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
          key = keymap_.Key(a.keysym);
          if (a.press && key != 0) held_[a.vk] = key;
        }
        if (key != 0) org_kde_kwin_fake_input_keyboard_key(fake_, key, a.press ? kPressed : kReleased);
        break;
      }
      case Kind::kType: {
        // Characters that the active layout cannot type are skipped: fake input sends keys only.
        const auto stroke = keymap_.Stroke(a.keysym);
        if (!stroke) break;
        for (std::uint32_t m : stroke->modifiers) org_kde_kwin_fake_input_keyboard_key(fake_, m, kPressed);
        org_kde_kwin_fake_input_keyboard_key(fake_, stroke->key, kPressed);
        org_kde_kwin_fake_input_keyboard_key(fake_, stroke->key, kReleased);
        for (auto m = stroke->modifiers.rbegin(); m != stroke->modifiers.rend(); ++m)
          org_kde_kwin_fake_input_keyboard_key(fake_, *m, kReleased);
        break;
      }
    }
  }

  // Pointer buttons by their Linux codes; the wheel buttons as one notch of axis on press.
  void PlayButton(unsigned button, bool press) {
    const std::uint32_t state = press ? kPressed : kReleased;
    switch (button) {
      case x11::kButtonLeft: org_kde_kwin_fake_input_button(fake_, kBtnLeft, state); return;
      case x11::kButtonRight: org_kde_kwin_fake_input_button(fake_, kBtnRight, state); return;
      case x11::kButtonMiddle: org_kde_kwin_fake_input_button(fake_, kBtnMiddle, state); return;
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

  static void OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* iface,
                       std::uint32_t version) {
    auto* self = static_cast<KdePlayer*>(data);
    if (std::strcmp(iface, org_kde_kwin_fake_input_interface.name) == 0 && !self->fake_) {
      self->fake_ = static_cast<org_kde_kwin_fake_input*>(wl_registry_bind(
          registry, name, &org_kde_kwin_fake_input_interface, std::min(version, kFakeInputVersion)));
    } else if (std::strcmp(iface, wl_output_interface.name) == 0 && version >= kOutputVersion) {
      auto* o = new Output;
      o->proxy = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, kOutputVersion));
      static const wl_output_listener kOutput = {&OnGeometry, &OnMode, &OnDone, &OnScale, nullptr, nullptr};
      wl_output_add_listener(o->proxy, &kOutput, o);
      self->outputNames_[name] = o;
      self->outputs_.push_back(o);
    } else if (std::strcmp(iface, wl_seat_interface.name) == 0 && !self->seat_) {
      self->seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, kSeatVersion));
      static const wl_seat_listener kSeat = {&OnCapabilities, nullptr};
      wl_seat_add_listener(self->seat_, &kSeat, self);
    }
  }

  static void OnGlobalRemove(void* data, wl_registry*, std::uint32_t name) {
    auto* self = static_cast<KdePlayer*>(data);
    const auto it = self->outputNames_.find(name);
    if (it == self->outputNames_.end()) return;
    Output* o = it->second;
    self->outputs_.erase(std::find(self->outputs_.begin(), self->outputs_.end(), o));
    self->outputNames_.erase(it);
    wl_output_destroy(o->proxy);
    delete o;
  }

  static void OnGeometry(void* data, wl_output*, std::int32_t x, std::int32_t y, std::int32_t, std::int32_t,
                         std::int32_t, const char*, const char*, std::int32_t transform) {
    auto* o = static_cast<Output*>(data);
    o->x = x;
    o->y = y;
    o->transform = transform;
  }

  static void OnMode(void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height,
                     std::int32_t) {
    if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
    auto* o = static_cast<Output*>(data);
    o->modeWidth = width;
    o->modeHeight = height;
  }

  static void OnDone(void*, wl_output*) {}

  static void OnScale(void* data, wl_output*, std::int32_t factor) { static_cast<Output*>(data)->scale = factor; }

  static void OnCapabilities(void* data, wl_seat* seat, std::uint32_t caps) {
    auto* self = static_cast<KdePlayer*>(data);
    if (!(caps & WL_SEAT_CAPABILITY_KEYBOARD) || self->keyboard_) return;
    self->keyboard_ = wl_seat_get_keyboard(seat);
    static const wl_keyboard_listener kKeyboard = {&OnKeymap, &OnEnter, &OnLeave, &OnKey, &OnModifiers, nullptr};
    wl_keyboard_add_listener(self->keyboard_, &kKeyboard, self);
  }

  // The compositor's keymap: which key types which character on the active layout.
  static void OnKeymap(void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd, std::uint32_t size) {
    auto* self = static_cast<KdePlayer*>(data);
    if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0) {
      void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
      if (text != MAP_FAILED) {
        xkb_keymap* keymap = xkb_keymap_new_from_buffer(self->xkb_, static_cast<const char*>(text), size - 1,
                                                        XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
        munmap(text, size);
        if (keymap) {
          self->keymap_ = kde::KeymapIndex(keymap);
          xkb_keymap_unref(keymap);
        }
      }
    }
    close(fd);
  }

  static void OnEnter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {}
  static void OnLeave(void*, wl_keyboard*, std::uint32_t, wl_surface*) {}
  static void OnKey(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
  static void OnModifiers(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                          std::uint32_t) {}

  std::mutex mu_;
  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  org_kde_kwin_fake_input* fake_ = nullptr;
  wl_seat* seat_ = nullptr;
  wl_keyboard* keyboard_ = nullptr;
  xkb_context* xkb_ = nullptr;
  std::vector<Output*> outputs_;
  std::unordered_map<std::uint32_t, Output*> outputNames_;
  kde::KeymapIndex keymap_;
  Point cursor_;
  bool dead_ = false;
  x11::RecordTranslator translator_;
  std::unordered_map<std::uint16_t, std::uint32_t> held_;
};

}  // namespace

std::unique_ptr<Player> OpenKdePlayer(std::string& why) {
  auto player = std::make_unique<KdePlayer>();
  if (!player->Open(why)) return nullptr;
  return player;
}

}  // namespace verdalo::input
