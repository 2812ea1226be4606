/*
 * Keeps one Wayland client connection and turns what the compositor announces into a list of
 * globals, a seat and output rectangles. Connect opens the display and Start waits for the first
 * announcements; the registry callbacks record globals and bind outputs, and the output callbacks
 * fill each OutputReport. Outputs and Layout pump the connection first, then compute rectangles
 * from those reports. The static callbacks run while events are being dispatched, so the globals
 * and outputs can change during Pump, Roundtrip, Layout or Outputs.
 */
#include "input/wayland_session.h"

#include <poll.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <list>

#include "base/texts.h"
#include "xdg-output-unstable-v1-client-protocol.h"

namespace verdalo::input::wayland {
namespace {

/// One output: its objects and what it has said about itself.
struct Output {
  wl_output* output = nullptr;
  zxdg_output_v1* xdg = nullptr;
  std::uint32_t name = 0;
  OutputReport report;

  Rect Area() const { return OutputArea(report); }
};

// Owns the display and the objects it binds for itself. Its address is handed to libwayland as
// callback data, so an instance must stay where it was created.
class SessionImpl final : public Session {
 public:
  // Takes over the display: the destructor disconnects it, so the caller must not.
  explicit SessionImpl(wl_display* display) : display_(display) {}

  // Children go before what they were made from, and the disconnect comes last because destroying
  // a proxy still uses the display.
  ~SessionImpl() override {
    for (Output& o : outputs_) DestroyOutput(o);
    if (xdgOutputs_) zxdg_output_manager_v1_destroy(xdgOutputs_);
    if (seat_) wl_seat_destroy(seat_);
    if (registry_) wl_registry_destroy(registry_);
    wl_display_disconnect(display_);
  }

  // The first roundtrip delivers the globals, and OnGlobal binds the outputs while it runs. Their
  // geometry, mode and logical size answer those new requests, so they arrive only with the
  // second. With one roundtrip, Layout could start out empty.
  bool Start(std::string& why) {
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &kRegistryListener, this);
    // Globals first, then what the bound outputs say about themselves.
    if (wl_display_roundtrip(display_) < 0 || wl_display_roundtrip(display_) < 0) {
      why = base::say(base::Text::kWaylandGone);
      return false;
    }
    return true;
  }

  wl_display* Display() const override { return display_; }

  // The pointer leads into globals_, so it holds only until a global is added or removed; don't
  // keep it across a call that dispatches events. With several globals of one interface, the first
  // announced wins.
  const Global* Find(std::string_view interface) const override {
    for (const Global& g : globals_) {
      if (g.interface == interface) return &g;
    }
    return nullptr;
  }

  void* Bind(const wl_interface& iface, std::uint32_t version) override {
    const Global* g = Find(iface.name);
    if (!g) return nullptr;
    // Asking for more than is offered is a protocol error that ends the connection, hence the
    // minimum: version 3 wanted and 1 offered binds 1. The session keeps no record of the object,
    // so the caller must destroy it before the session goes.
    return wl_registry_bind(registry_, g->name, &iface, std::min(version, g->version));
  }

  wl_seat* Seat() const override { return seat_; }

  Rect Layout() override { return BoundingBox(Outputs()); }

  std::vector<Rect> Outputs() override {
    // The result is ignored: after a lost connection the last known rectangles are still returned.
    Pump();
    std::vector<Rect> areas;
    for (const Output& o : outputs_) {
      const Rect r = o.Area();
      if (r.width > 0 && r.height > 0) areas.push_back(r);
    }
    return areas;
  }

  bool Pump() override {
    if (wl_display_get_error(display_) != 0) return false;
    // A non-zero result means events are already queued, and reading may not begin until they are
    // dispatched. The loop drains them and tries again.
    while (wl_display_prepare_read(display_) != 0) {
      if (wl_display_dispatch_pending(display_) < 0) return false;
    }
    wl_display_flush(display_);
    // A zero timeout makes poll report only what is there now, so Pump doesn't wait for the
    // compositor.
    pollfd p{wl_display_get_fd(display_), POLLIN, 0};
    if (poll(&p, 1, 0) > 0) {
      // Once prepare_read has succeeded, the read must be either carried out or cancelled; leaving
      // it open would block other readers of this display.
      wl_display_read_events(display_);
    } else {
      wl_display_cancel_read(display_);
    }
    // Reading only queues the events; this runs their callbacks.
    wl_display_dispatch_pending(display_);
    // The display's error is sticky, so this check also catches failures of the flush, read and
    // dispatch above.
    return wl_display_get_error(display_) == 0;
  }

  bool Roundtrip() override {
    if (wl_display_get_error(display_) != 0) return false;
    return wl_display_roundtrip(display_) >= 0 && wl_display_get_error(display_) == 0;
  }

 private:
  static void OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                       std::uint32_t version) {
    auto* self = static_cast<SessionImpl*>(data);
    // Global holds a std::string, so the name is copied; the event's own string lasts only for
    // this callback.
    self->globals_.push_back(Global{name, interface, version});
    if (std::strcmp(interface, wl_output_interface.name) == 0) {
      Output& o = self->outputs_.emplace_back();
      o.name = name;
      // Version 2 brings the scale and the done event.
      o.output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, std::min(version, 2u)));
      wl_output_add_listener(o.output, &kOutputListener, &o);
      self->WatchLogical(o);
    } else if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0 && !self->xdgOutputs_) {
      self->xdgOutputs_ = static_cast<zxdg_output_manager_v1*>(
          wl_registry_bind(registry, name, &zxdg_output_manager_v1_interface, std::min(version, 2u)));
      // Globals come in no fixed order: outputs bound before the manager appeared get their
      // xdg-output here, later ones in the branch above.
      for (Output& o : self->outputs_) self->WatchLogical(o);
    } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && !self->seat_) {
      // Only the first seat is bound; further ones are merely listed in globals_.
      self->seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    }
  }

  static void OnGlobalRemove(void* data, wl_registry*, std::uint32_t name) {
    auto* self = static_cast<SessionImpl*>(data);
    std::erase_if(self->globals_, [name](const Global& g) { return g.name == name; });
    for (auto it = self->outputs_.begin(); it != self->outputs_.end(); ++it) {
      if (it->name == name) {
        // The proxies go before the element, since their listeners point at it. Erasing from the
        // list leaves the other outputs' addresses intact.
        DestroyOutput(*it);
        self->outputs_.erase(it);
        break;
      }
    }
  }

  void WatchLogical(Output& o) {
    // Does nothing until both the output and the manager exist, and nothing the second time, so
    // OnGlobal may call it in either order.
    if (!xdgOutputs_ || o.xdg) return;
    o.xdg = zxdg_output_manager_v1_get_xdg_output(xdgOutputs_, o.output);
    zxdg_output_v1_add_listener(o.xdg, &kXdgOutputListener, &o);
  }

  static void DestroyOutput(Output& o) {
    if (o.xdg) zxdg_output_v1_destroy(o.xdg);
    if (o.output) wl_output_destroy(o.output);
  }

  static void OnGeometry(void* data, wl_output*, std::int32_t x, std::int32_t y, std::int32_t, std::int32_t,
                         std::int32_t, const char*, const char*, std::int32_t transform) {
    auto* o = static_cast<Output*>(data);
    o->report.x = x;
    o->report.y = y;
    o->report.transform = transform;
  }
  static void OnMode(void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height,
                     std::int32_t) {
    auto* o = static_cast<Output*>(data);
    // An output may list several modes; only the one in use describes its size.
    if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
    o->report.modeWidth = width;
    o->report.modeHeight = height;
  }
  static void OnDone(void*, wl_output*) {}
  static void OnScale(void* data, wl_output*, std::int32_t factor) {
    static_cast<Output*>(data)->report.scale = factor;
  }
  static void OnName(void*, wl_output*, const char*) {}
  static void OnDescription(void*, wl_output*, const char*) {}

  static void OnLogicalPosition(void* data, zxdg_output_v1*, std::int32_t x, std::int32_t y) {
    auto* o = static_cast<Output*>(data);
    o->report.logicalX = x;
    o->report.logicalY = y;
  }
  static void OnLogicalSize(void* data, zxdg_output_v1*, std::int32_t width, std::int32_t height) {
    auto* o = static_cast<Output*>(data);
    o->report.logicalWidth = width;
    o->report.logicalHeight = height;
    // From here on OutputArea prefers the logical rectangle to the mode.
    o->report.hasLogical = true;
  }
  static void OnXdgDone(void*, zxdg_output_v1*) {}
  static void OnXdgName(void*, zxdg_output_v1*, const char*) {}
  static void OnXdgDescription(void*, zxdg_output_v1*, const char*) {}

  static constexpr wl_registry_listener kRegistryListener = {&OnGlobal, &OnGlobalRemove};
  // Slots follow the protocol's event order. The handlers with empty bodies are there because
  // libwayland aborts when an event arrives for a null slot.
  static constexpr wl_output_listener kOutputListener = {&OnGeometry, &OnMode, &OnDone, &OnScale, &OnName,
                                                            &OnDescription};
  static constexpr zxdg_output_v1_listener kXdgOutputListener = {&OnLogicalPosition, &OnLogicalSize, &OnXdgDone,
                                                                 &OnXdgName, &OnXdgDescription};

  wl_display* const display_;
  wl_registry* registry_ = nullptr;
  wl_seat* seat_ = nullptr;
  zxdg_output_manager_v1* xdgOutputs_ = nullptr;
  std::vector<Global> globals_;
  std::list<Output> outputs_;  ///< a list: listeners hold pointers to its elements
};

}  // namespace

Rect BoundingBox(const std::vector<Rect>& outputs) {
  // The first rectangle sets the edges instead of being compared with the zeros, which would
  // otherwise pull the origin into every box.
  bool any = false;
  std::int64_t left = 0;
  std::int64_t top = 0;
  std::int64_t right = 0;
  std::int64_t bottom = 0;
  for (const Rect& r : outputs) {
    if (r.width < 1 || r.height < 1) continue;
    left = any ? std::min(left, r.left) : r.left;
    top = any ? std::min(top, r.top) : r.top;
    right = any ? std::max(right, r.left + r.width) : r.left + r.width;
    bottom = any ? std::max(bottom, r.top + r.height) : r.top + r.height;
    any = true;
  }
  // Outputs {0, 0, 1920, 1080} and {1920, -200, 1280, 1024} give edges 0, -200, 3200 and 1080, so
  // the box is {0, -200, 3200, 1280}.
  return any ? Rect{left, top, right - left, bottom - top} : Rect{};
}

Rect OutputArea(const OutputReport& o) {
  if (o.hasLogical) return Rect{o.logicalX, o.logicalY, o.logicalWidth, o.logicalHeight};
  // A quarter turn swaps width and height; the scale divides the mode into layout pixels.
  const bool turned = o.transform % 2 == 1;
  // At least 1, so a zero or negative scale can't upset the division. A 3840x2160 mode with
  // transform 1 and scale 2 becomes 1080 wide and 1920 high.
  const std::int32_t s = std::max(o.scale, 1);
  return Rect{o.x, o.y, (turned ? o.modeHeight : o.modeWidth) / s, (turned ? o.modeWidth : o.modeHeight) / s};
}

std::unique_ptr<Session> Session::Connect(std::string& why) {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  // Checked here because libwayland would otherwise fall back to a default socket name when the
  // variable is unset.
  if (!name || !*name) {
    why = base::say(base::Text::kWaylandNoDisplay);
    return nullptr;
  }
  wl_display* display = wl_display_connect(nullptr);
  if (!display) {
    why = base::say(base::Text::kWaylandCannotConnect, {name});
    return nullptr;
  }
  auto session = std::make_unique<SessionImpl>(display);
  // The session already owns the display, so dropping it on failure also disconnects.
  if (!session->Start(why)) return nullptr;
  return session;
}

}  // namespace verdalo::input::wayland
