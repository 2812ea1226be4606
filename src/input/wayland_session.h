// A client connection to a Wayland compositor: the globals it offers, the first seat and the
// output layout. Shared by the Wayland players; Linux only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "input/input.h"

struct wl_display;
struct wl_registry;
struct wl_seat;
struct wl_interface;

namespace verdalo::input::wayland {

/// One global object the compositor offers.
struct Global {
  std::uint32_t name = 0;
  std::string interface;
  std::uint32_t version = 0;
};

/// The bounding box of the outputs' rectangles; empty when there is none with an area.
Rect BoundingBox(const std::vector<Rect>& outputs);

/// What one output has said about its place in the layout.
struct OutputReport {
  std::int32_t x = 0;           ///< wl_output geometry: position in layout pixels
  std::int32_t y = 0;
  std::int32_t modeWidth = 0;   ///< the current mode, in device pixels
  std::int32_t modeHeight = 0;
  std::int32_t transform = 0;   ///< wl_output_transform; odd values turn a quarter
  std::int32_t scale = 1;       ///< wl_output scale factor
  bool hasLogical = false;      ///< xdg-output has sent its logical size
  std::int32_t logicalX = 0;    ///< xdg-output's logical rectangle, in layout pixels
  std::int32_t logicalY = 0;
  std::int32_t logicalWidth = 0;
  std::int32_t logicalHeight = 0;
};

/// The output's rectangle in layout pixels: xdg-output's logical rectangle where it has sent
/// one, else wl_output's position with the mode turned by the transform and divided by the scale.
Rect OutputArea(const OutputReport& o);

/// The connection, its registry, the first seat and the outputs (from xdg-output where offered,
/// else from wl_output). Not thread-safe: a player serialises calls.
class Session {
 public:
  /// Connects to the display named by $WAYLAND_DISPLAY and reads its globals and outputs;
  /// nothing, with the reason in `why`, when that fails.
  static std::unique_ptr<Session> Connect(std::string& why);

  virtual ~Session() = default;

  /// The display connection.
  virtual wl_display* Display() const = 0;
  /// The global offering `interface`, or nullptr.
  virtual const Global* Find(std::string_view interface) const = 0;
  /// Binds the global offering `iface` at the lower of `version` and what is offered; nullptr
  /// when it is not offered.
  virtual void* Bind(const wl_interface& iface, std::uint32_t version) = 0;
  /// The first seat, or nullptr.
  virtual wl_seat* Seat() const = 0;
  /// The layout's bounding box in layout pixels, after handling what has arrived.
  virtual Rect Layout() = 0;
  /// Each output's rectangle in layout pixels (those without an area left out), after handling
  /// what has arrived; the same rectangles Layout() bounds.
  virtual std::vector<Rect> Outputs() = 0;
  /// Handles whatever events have arrived and sends what is queued, without waiting; false once
  /// the connection is lost or the compositor reported an error.
  virtual bool Pump() = 0;
  /// Sends what is queued and waits until the compositor has handled it; false as Pump.
  virtual bool Roundtrip() = 0;
};

}  // namespace verdalo::input::wayland
