#include "input/seat_keymap.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

namespace verdalo::input::wayland {
namespace {

void OnEnter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {}
void OnLeave(void*, wl_keyboard*, std::uint32_t, wl_surface*) {}
void OnKey(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
void OnModifiers(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}

void OnSeatName(void*, wl_seat*, const char*) {}

}  // namespace

SeatKeymap::SeatKeymap(Session& session)
    : seat_(static_cast<wl_seat*>(session.Bind(wl_seat_interface, 1))), xkb_(xkb_context_new(XKB_CONTEXT_NO_FLAGS)) {
  if (!seat_) return;
  static const wl_seat_listener kSeat = {&SeatKeymap::OnCapabilities, &OnSeatName};
  wl_seat_add_listener(seat_, &kSeat, this);
}

void SeatKeymap::GetKeyboard() {
  if (keyboard_) wl_keyboard_destroy(keyboard_);
  keyboard_ = wl_seat_get_keyboard(seat_);
  static const wl_keyboard_listener kKeyboard = {&SeatKeymap::OnKeymap, &OnEnter, &OnLeave, &OnKey, &OnModifiers,
                                                 nullptr};
  wl_keyboard_add_listener(keyboard_, &kKeyboard, this);
}

void SeatKeymap::OnCapabilities(void* data, wl_seat*, std::uint32_t capabilities) {
  auto* self = static_cast<SeatKeymap*>(data);
  if ((capabilities & WL_SEAT_CAPABILITY_KEYBOARD) && !self->keyboard_) self->GetKeyboard();
}

SeatKeymap::~SeatKeymap() {
  if (keyboard_) wl_keyboard_destroy(keyboard_);
  if (seat_) wl_seat_destroy(seat_);
  if (xkb_) xkb_context_unref(xkb_);
}

void SeatKeymap::OnKeymap(void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd, std::uint32_t size) {
  auto* self = static_cast<SeatKeymap*>(data);
  if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0 && self->xkb_) {
    void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (text != MAP_FAILED) {
      xkb_keymap* keymap = xkb_keymap_new_from_buffer(self->xkb_, static_cast<const char*>(text), size - 1,
                                                      XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
      munmap(text, size);
      if (keymap) {
        self->index_ = kde::KeymapIndex(keymap);
        self->known_ = true;
        xkb_keymap_unref(keymap);
      }
    }
  }
  close(fd);
}

}  // namespace verdalo::input::wayland
