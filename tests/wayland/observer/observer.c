// A fullscreen Wayland window that reports what it receives: one JSON line on stdout per pointer
// enter, motion, button and axis event, and per key with the keysym and text xkbcommon makes of
// it under the keymap and modifiers the compositor sent. Fullscreen on a single output, its
// surface coordinates are the output's (the screen's) coordinates.
//
// Lines (every one flushed at once):
//   {"event":"ready","width":W,"height":H}            the window is mapped at its fullscreen size
//   {"event":"enter","x":X,"y":Y}                     pointer entered the window
//   {"event":"leave"}
//   {"event":"motion","x":X,"y":Y}
//   {"event":"button","button":CODE,"state":"pressed"|"released"}   CODE: BTN_LEFT is 272
//   {"event":"axis","axis":"vertical"|"horizontal","value":V}
//   {"event":"axis_discrete","axis":...,"steps":N}
//   {"event":"axis_source","source":N}
//   {"event":"frame"}                                 end of one pointer event group
//   {"event":"keymap","size":N}                       a keymap arrived and was compiled
//   {"event":"keyboard_enter"} / {"event":"keyboard_leave"}
//   {"event":"modifiers","depressed":D,"latched":L,"locked":K,"group":G}
//   {"event":"key","key":EVDEV,"state":"pressed"|"released","keysym":"NAME","text":"UTF-8"}
#define _GNU_SOURCE
#include <errno.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include "xdg-shell-client-protocol.h"

// Connects as a Wayland client, maps one fullscreen surface and turns the input delivered to it
// into lines of JSON. main binds the globals and sets up the window, then only dispatches; the
// rest happens in listener callbacks on the same thread, which share this struct through their
// data pointer. Seat capabilities bring the pointer and keyboard, a configure brings size and
// buffer, and a keymap brings the xkb state that key and modifier events use. A reporting callback
// prints its object without the closing brace, which end_line adds.
struct observer {
  struct wl_display *display;
  struct wl_compositor *compositor;
  struct wl_shm *shm;
  struct xdg_wm_base *wm_base;
  struct wl_seat *seat;
  // NULL until the seat announces a pointer; seat_capabilities uses that to create it once. The
  // same goes for the keyboard.
  struct wl_pointer *pointer;
  struct wl_keyboard *keyboard;
  struct wl_surface *surface;
  struct xdg_surface *xdg_surface;
  struct xdg_toplevel *toplevel;
  // NULL until the first configure, and replaced when the size changes.
  struct wl_buffer *buffer;
  int32_t pending_width, pending_height;  // from the last toplevel configure
  int32_t width, height;                  // of the buffer attached now
  bool ready_requested;                   // the frame callback that prints "ready" is asked for
  struct xkb_context *xkb;
  // NULL, like state, until a keymap has compiled. The two are replaced together, so state belongs
  // to this keymap.
  struct xkb_keymap *keymap;
  struct xkb_state *state;
};

// Writes `text` as a JSON string (quotes included); bytes from 0x80 up pass through as UTF-8.
static void print_json_string(const char *text) {
  putchar('"');
  // Read as unsigned: where char is signed, bytes from 0x80 up would be negative and fall into the
  // control character branch.
  for (const unsigned char *p = (const unsigned char *)text; *p; ++p) {
    if (*p == '"' || *p == '\\') {
      printf("\\%c", *p);
    } else if (*p < 0x20 || *p == 0x7f) {
      printf("\\u%04x", *p);
    } else {
      putchar(*p);
    }
  }
  putchar('"');
}

// Ends each event line. Without the flush, stdout would be block buffered when it is a pipe, and a
// reader waiting for an event would not see it in time.
static void end_line(void) {
  fputs("}\n", stdout);
  fflush(stdout);
}

// ---- shm buffer

static struct wl_buffer *make_buffer(struct observer *o, int32_t width, int32_t height) {
  // Four bytes per pixel without padding: the 64x64 start window has a stride of 256 and a size of
  // 16384 bytes.
  const int32_t stride = width * 4;
  const size_t size = (size_t)stride * (size_t)height;
  // An anonymous file, so there is no name to clean up. It starts empty, and ftruncate must give
  // it its size before the mapping is written to.
  int fd = memfd_create("verdalo-observer", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, (off_t)size) != 0) {
    perror("observer: shm file");
    exit(1);
  }
  // MAP_SHARED puts the pixels into the file itself, which the compositor maps too; a private
  // mapping would keep them in this process.
  uint32_t *pixels = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (pixels == MAP_FAILED) {
    perror("observer: mmap");
    exit(1);
  }
  for (size_t i = 0; i < size / 4; ++i) pixels[i] = 0xff204060u;  // a dark blue, opaque
  munmap(pixels, size);
  struct wl_shm_pool *pool = wl_shm_create_pool(o->shm, fd, (int32_t)size);
  struct wl_buffer *buffer = wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
  // The buffer keeps the pool's memory alive, so the pool can go at once. The descriptor can be
  // closed as well, since libwayland duplicates it when the request is queued.
  wl_shm_pool_destroy(pool);
  close(fd);
  return buffer;
}

// ---- xdg-shell

static void wm_base_ping(void *data, struct xdg_wm_base *wm_base, uint32_t serial) {
  (void)data;
  // Answers with the serial it was sent; a compositor may treat a client that stays silent as
  // hung.
  xdg_wm_base_pong(wm_base, serial);
}

static const struct xdg_wm_base_listener wm_base_listener = {.ping = wm_base_ping};

// Only notes the size. The xdg_surface configure that follows closes the sequence, and the size is
// applied there.
static void toplevel_configure(void *data, struct xdg_toplevel *toplevel, int32_t width, int32_t height,
                               struct wl_array *states) {
  (void)toplevel;
  (void)states;
  struct observer *o = data;
  o->pending_width = width;
  o->pending_height = height;
}

static void toplevel_close(void *data, struct xdg_toplevel *toplevel) {
  (void)data;
  (void)toplevel;
  exit(0);
}

static const struct xdg_toplevel_listener toplevel_listener = {
    .configure = toplevel_configure,
    .close = toplevel_close,
};

// Runs once, for the frame callback requested in xdg_surface_configure. It reports the size of the
// buffer attached at that moment.
static void surface_shown(void *data, struct wl_callback *callback, uint32_t time) {
  (void)time;
  struct observer *o = data;
  wl_callback_destroy(callback);
  printf("{\"event\":\"ready\",\"width\":%d,\"height\":%d", o->width, o->height);
  end_line();
}

static const struct wl_callback_listener shown_listener = {.done = surface_shown};

static void xdg_surface_configure(void *data, struct xdg_surface *xdg_surface, uint32_t serial) {
  struct observer *o = data;
  // The acknowledgement has to precede the commit below, which is the commit that answers this
  // configure.
  xdg_surface_ack_configure(xdg_surface, serial);
  // A size of 0 leaves the choice to us; until the fullscreen size comes, show a small window.
  const int32_t width = o->pending_width > 0 ? o->pending_width : 64;
  const int32_t height = o->pending_height > 0 ? o->pending_height : 64;
  // A configure that keeps the size reuses the buffer. With 0x0 first and 1280x800 next, a 64x64
  // buffer is made and then replaced.
  if (!o->buffer || width != o->width || height != o->height) {
    if (o->buffer) wl_buffer_destroy(o->buffer);
    o->buffer = make_buffer(o, width, height);
    o->width = width;
    o->height = height;
  }
  wl_surface_attach(o->surface, o->buffer, 0, 0);
  // Marks the whole surface as changed; without damage the compositor need not repaint from the
  // new buffer.
  wl_surface_damage(o->surface, 0, 0, width, height);
  // "ready" once the compositor has shown the fullscreen buffer (its first frame callback).
  if (!o->ready_requested && o->pending_width > 0 && o->pending_height > 0) {
    // Set when the callback is requested, not when it fires, so a second configure in between
    // cannot cause a second "ready".
    o->ready_requested = true;
    // The frame request is part of the pending surface state, so it must be made before the commit
    // to belong to this buffer.
    struct wl_callback *callback = wl_surface_frame(o->surface);
    wl_callback_add_listener(callback, &shown_listener, o);
  }
  wl_surface_commit(o->surface);
}

static const struct xdg_surface_listener xdg_surface_listener = {.configure = xdg_surface_configure};

// ---- pointer

static const char *axis_name(uint32_t axis) {
  return axis == WL_POINTER_AXIS_HORIZONTAL_SCROLL ? "horizontal" : "vertical";
}

static void pointer_enter(void *data, struct wl_pointer *pointer, uint32_t serial, struct wl_surface *surface,
                          wl_fixed_t x, wl_fixed_t y) {
  (void)data;
  (void)surface;
  // A NULL surface hides the cursor over the window. The request needs the serial of this enter
  // event.
  wl_pointer_set_cursor(pointer, serial, NULL, 0, 0);
  // Coordinates are fixed point in steps of 1/256. Eight significant digits keep neighbouring
  // steps apart at screen sizes: 1279 + 255/256 prints as 1279.9961.
  printf("{\"event\":\"enter\",\"x\":%.8g,\"y\":%.8g", wl_fixed_to_double(x), wl_fixed_to_double(y));
  end_line();
}

static void pointer_leave(void *data, struct wl_pointer *pointer, uint32_t serial, struct wl_surface *surface) {
  (void)data;
  (void)pointer;
  (void)serial;
  (void)surface;
  printf("{\"event\":\"leave\"");
  end_line();
}

static void pointer_motion(void *data, struct wl_pointer *pointer, uint32_t time, wl_fixed_t x, wl_fixed_t y) {
  (void)data;
  (void)pointer;
  (void)time;
  printf("{\"event\":\"motion\",\"x\":%.8g,\"y\":%.8g", wl_fixed_to_double(x), wl_fixed_to_double(y));
  end_line();
}

static void pointer_button(void *data, struct wl_pointer *pointer, uint32_t serial, uint32_t time,
                           uint32_t button, uint32_t state) {
  (void)data;
  (void)pointer;
  (void)serial;
  (void)time;
  printf("{\"event\":\"button\",\"button\":%u,\"state\":\"%s\"", button,
         state == WL_POINTER_BUTTON_STATE_PRESSED ? "pressed" : "released");
  end_line();
}

static void pointer_axis(void *data, struct wl_pointer *pointer, uint32_t time, uint32_t axis, wl_fixed_t value) {
  (void)data;
  (void)pointer;
  (void)time;
  printf("{\"event\":\"axis\",\"axis\":\"%s\",\"value\":%.8g", axis_name(axis), wl_fixed_to_double(value));
  end_line();
}

static void pointer_frame(void *data, struct wl_pointer *pointer) {
  (void)data;
  (void)pointer;
  // The compositor groups events that belong together, such as an axis with its source and steps,
  // and closes the group with this one.
  printf("{\"event\":\"frame\"");
  end_line();
}

static void pointer_axis_source(void *data, struct wl_pointer *pointer, uint32_t source) {
  (void)data;
  (void)pointer;
  printf("{\"event\":\"axis_source\",\"source\":%u", source);
  end_line();
}

// Reports that scrolling on this axis has ended, so there is no value to print.
static void pointer_axis_stop(void *data, struct wl_pointer *pointer, uint32_t time, uint32_t axis) {
  (void)data;
  (void)pointer;
  (void)time;
  printf("{\"event\":\"axis_stop\",\"axis\":\"%s\"", axis_name(axis));
  end_line();
}

static void pointer_axis_discrete(void *data, struct wl_pointer *pointer, uint32_t axis, int32_t discrete) {
  (void)data;
  (void)pointer;
  printf("{\"event\":\"axis_discrete\",\"axis\":\"%s\",\"steps\":%d", axis_name(axis), discrete);
  end_line();
}

// Has a handler for every pointer event up to seat version 7. libwayland aborts the client when an
// event arrives whose handler is NULL, so binding a higher version means adding entries here.
static const struct wl_pointer_listener pointer_listener = {
    .enter = pointer_enter,
    .leave = pointer_leave,
    .motion = pointer_motion,
    .button = pointer_button,
    .axis = pointer_axis,
    .frame = pointer_frame,
    .axis_source = pointer_axis_source,
    .axis_stop = pointer_axis_stop,
    .axis_discrete = pointer_axis_discrete,
};

// ---- keyboard

static void keyboard_keymap(void *data, struct wl_keyboard *keyboard, uint32_t format, int32_t fd, uint32_t size) {
  (void)keyboard;
  struct observer *o = data;
  // The descriptor belongs to the receiver even when the format is of no use, so it is closed on
  // this path as well.
  if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
    close(fd);
    return;
  }
  // From seat version 7 on, the keymap has to be mapped privately; a shared mapping may fail.
  char *text = mmap(NULL, size, PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  if (text == MAP_FAILED) {
    perror("observer: keymap mmap");
    return;
  }
  // size includes the terminating NUL, which must not reach the parser. strnlen stops at it, and
  // at size if there is none.
  struct xkb_keymap *keymap =
      xkb_keymap_new_from_buffer(o->xkb, text, strnlen(text, size), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
  munmap(text, size);
  // The previous keymap and state stay in use when the new one does not compile.
  if (!keymap) {
    printf("{\"event\":\"keymap_error\",\"size\":%u", size);
    end_line();
    return;
  }
  // On the first keymap both pointers are still NULL, which the unref functions accept.
  xkb_state_unref(o->state);
  xkb_keymap_unref(o->keymap);
  o->keymap = keymap;
  // A fresh state has no modifiers set; they come with the next modifiers event.
  o->state = xkb_state_new(keymap);
  printf("{\"event\":\"keymap\",\"size\":%u", size);
  end_line();
}

static void keyboard_enter(void *data, struct wl_keyboard *keyboard, uint32_t serial, struct wl_surface *surface,
                           struct wl_array *keys) {
  (void)data;
  (void)keyboard;
  (void)serial;
  (void)surface;
  (void)keys;
  printf("{\"event\":\"keyboard_enter\"");
  end_line();
}

static void keyboard_leave(void *data, struct wl_keyboard *keyboard, uint32_t serial, struct wl_surface *surface) {
  (void)data;
  (void)keyboard;
  (void)serial;
  (void)surface;
  printf("{\"event\":\"keyboard_leave\"");
  end_line();
}

static void keyboard_key(void *data, struct wl_keyboard *keyboard, uint32_t serial, uint32_t time, uint32_t key,
                         uint32_t state) {
  (void)keyboard;
  (void)serial;
  (void)time;
  struct observer *o = data;
  const bool pressed = state == WL_KEYBOARD_KEY_STATE_PRESSED;
  char name[64] = "";
  char text[64] = "";
  // Before the first keymap the line is still printed, with an empty keysym and an empty text.
  if (o->state) {
    // The a key, for example, is evdev code 30 and xkb code 38.
    const xkb_keycode_t code = key + 8;  // evdev codes are xkb codes less 8
    xkb_keysym_get_name(xkb_state_key_get_one_sym(o->state, code), name, sizeof name);
    // Only a press produces text; a release reports an empty string.
    if (pressed) xkb_state_key_get_utf8(o->state, code, text, sizeof text);
  }
  printf("{\"event\":\"key\",\"key\":%u,\"state\":\"%s\",\"keysym\":", key, pressed ? "pressed" : "released");
  print_json_string(name);
  fputs(",\"text\":", stdout);
  print_json_string(text);
  end_line();
}

static void keyboard_modifiers(void *data, struct wl_keyboard *keyboard, uint32_t serial, uint32_t depressed,
                               uint32_t latched, uint32_t locked, uint32_t group) {
  (void)keyboard;
  (void)serial;
  struct observer *o = data;
  // The modifier state is taken from the compositor's masks and not worked out from key presses.
  // Its group is passed as the locked layout, with the depressed and latched layouts at 0, so
  // later keysyms follow the layout the compositor has active.
  if (o->state) xkb_state_update_mask(o->state, depressed, latched, locked, 0, 0, group);
  printf("{\"event\":\"modifiers\",\"depressed\":%u,\"latched\":%u,\"locked\":%u,\"group\":%u", depressed, latched,
         locked, group);
  end_line();
}

// Repeating held keys is left to the client in these seat versions. This one does not do it, so a
// held key gives a single "pressed" line.
static void keyboard_repeat_info(void *data, struct wl_keyboard *keyboard, int32_t rate, int32_t delay) {
  (void)data;
  (void)keyboard;
  (void)rate;
  (void)delay;
}

static const struct wl_keyboard_listener keyboard_listener = {
    .keymap = keyboard_keymap,
    .enter = keyboard_enter,
    .leave = keyboard_leave,
    .key = keyboard_key,
    .modifiers = keyboard_modifiers,
    .repeat_info = keyboard_repeat_info,
};

// ---- seat and globals

static void seat_capabilities(void *data, struct wl_seat *seat, uint32_t caps) {
  struct observer *o = data;
  // The event can come more than once; the NULL check prevents a second pointer object, which
  // would print each event twice.
  if ((caps & WL_SEAT_CAPABILITY_POINTER) && !o->pointer) {
    o->pointer = wl_seat_get_pointer(seat);
    wl_pointer_add_listener(o->pointer, &pointer_listener, o);
  }
  if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && !o->keyboard) {
    o->keyboard = wl_seat_get_keyboard(seat);
    wl_keyboard_add_listener(o->keyboard, &keyboard_listener, o);
  }
}

// Has nothing to report, but the listener needs the entry because seats send a name from version 2
// on.
static void seat_name(void *data, struct wl_seat *seat, const char *name) {
  (void)data;
  (void)seat;
  (void)name;
}

static const struct wl_seat_listener seat_listener = {.capabilities = seat_capabilities, .name = seat_name};

// Limits a bind to what both sides know: asking for a higher version than the compositor announced
// is a protocol error.
static uint32_t min_u32(uint32_t a, uint32_t b) { return a < b ? a : b; }

static void registry_global(void *data, struct wl_registry *registry, uint32_t name, const char *interface,
                            uint32_t version) {
  struct observer *o = data;
  if (strcmp(interface, wl_compositor_interface.name) == 0) {
    o->compositor = wl_registry_bind(registry, name, &wl_compositor_interface, min_u32(version, 4));
  } else if (strcmp(interface, wl_shm_interface.name) == 0) {
    o->shm = wl_registry_bind(registry, name, &wl_shm_interface, 1);
  } else if (strcmp(interface, xdg_wm_base_interface.name) == 0) {
    o->wm_base = wl_registry_bind(registry, name, &xdg_wm_base_interface, 1);
    xdg_wm_base_add_listener(o->wm_base, &wm_base_listener, o);
  } else if (strcmp(interface, wl_seat_interface.name) == 0 && !o->seat) {
    // Version 7 at most: discrete wheel steps come as axis_discrete (version 8 replaces them).
    o->seat = wl_registry_bind(registry, name, &wl_seat_interface, min_u32(version, 7));
    wl_seat_add_listener(o->seat, &seat_listener, o);
  }
}

static void registry_global_remove(void *data, struct wl_registry *registry, uint32_t name) {
  (void)data;
  (void)registry;
  (void)name;
}

static const struct wl_registry_listener registry_listener = {
    .global = registry_global,
    .global_remove = registry_global_remove,
};

int main(void) {
  struct observer o = {0};
  o.display = wl_display_connect(NULL);
  if (!o.display) {
    fprintf(stderr, "observer: cannot connect to the Wayland display: %s\n", strerror(errno));
    return 1;
  }
  // Created before any event is dispatched, because keyboard_keymap compiles with it.
  o.xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  struct wl_registry *registry = wl_display_get_registry(o.display);
  wl_registry_add_listener(registry, &registry_listener, &o);
  // Waits until the compositor has handled the registry request, so its globals have been
  // announced and bound by the time they are checked.
  wl_display_roundtrip(o.display);
  if (!o.compositor || !o.shm || !o.wm_base || !o.seat) {
    fprintf(stderr, "observer: the compositor lacks wl_compositor, wl_shm, xdg_wm_base or wl_seat\n");
    return 1;
  }
  o.surface = wl_compositor_create_surface(o.compositor);
  o.xdg_surface = xdg_wm_base_get_xdg_surface(o.wm_base, o.surface);
  // The listeners are attached before the commit below, which triggers the first configure.
  xdg_surface_add_listener(o.xdg_surface, &xdg_surface_listener, &o);
  o.toplevel = xdg_surface_get_toplevel(o.xdg_surface);
  xdg_toplevel_add_listener(o.toplevel, &toplevel_listener, &o);
  xdg_toplevel_set_title(o.toplevel, "verdalo-observer");
  xdg_toplevel_set_app_id(o.toplevel, "verdalo-observer");
  // NULL leaves the choice of output to the compositor.
  xdg_toplevel_set_fullscreen(o.toplevel, NULL);
  // xdg-shell wants this first commit without a buffer. It asks for the initial configure, and
  // only the handler of that event may attach one.
  wl_surface_commit(o.surface);
  // Sends queued requests, waits for events and runs their callbacks; -1 means the connection has
  // failed.
  while (wl_display_dispatch(o.display) != -1) {
  }
  // The compositor went away: that ends the observer.
  return 0;
}
