// The X11 module's entry: the XTest player on the display DISPLAY names.
#include "input/desktop_modules.h"
#include "input/x11_player.h"

/// Opens the X11 player.
extern "C" void verdalo_input_open(const verdalo::input::ModuleRequest&, verdalo::input::ModuleAnswer& out) {
  out.player = verdalo::input::OpenX11Player(nullptr, out.why);
  if (out.player) out.name = "x11";
}
