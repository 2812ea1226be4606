// The keymap a Wayland compositor gives its seat's keyboard, indexed by keysym and character
// (Linux only).
#pragma once

#include <cstdint>

#include "input/kde_keymap.h"
#include "input/wayland_session.h"

struct wl_keyboard;
struct wl_seat;
struct xkb_context;

namespace verdalo::input::wayland {

/// Follows the keymap of the first seat's keyboard: the compositor sends it when the keyboard
/// appears and again whenever the layout changes. The keyboard is asked for only once the seat
/// says it has one (a headless mutter has none before the first virtual event, and ends when a
/// client asks too early). Events arrive while the owner pumps the connection.
class SeatKeymap {
 public:
  /// Binds the first seat of `session` anew, to hear its capabilities (none: no keymap ever).
  explicit SeatKeymap(Session& session);
  ~SeatKeymap();
  SeatKeymap(const SeatKeymap&) = delete;
  SeatKeymap& operator=(const SeatKeymap&) = delete;

  /// The index of the latest keymap; nullptr until one has arrived.
  const kde::KeymapIndex* Index() const { return known_ ? &index_ : nullptr; }

 private:
  static void OnKeymap(void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd, std::uint32_t size);
  static void OnCapabilities(void* data, wl_seat*, std::uint32_t capabilities);
  void GetKeyboard();

  wl_seat* seat_ = nullptr;
  wl_keyboard* keyboard_ = nullptr;
  xkb_context* xkb_ = nullptr;
  kde::KeymapIndex index_;
  bool known_ = false;
};

}  // namespace verdalo::input::wayland
