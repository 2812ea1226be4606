// The GNOME module's entry: the player of mutter's RemoteDesktop interface on the session bus.
#include "base/texts.h"
#include "input/desktop_modules.h"
#include "input/gnome_player.h"

/// Opens the GNOME player.
extern "C" void verdalo_input_open(const verdalo::input::ModuleRequest&, verdalo::input::ModuleAnswer& out) {
  std::string route;
  out.player = verdalo::input::OpenGnomePlayer(out.why, route);
  if (out.player) out.note = verdalo::base::say(verdalo::base::Text::kInputGnomeNote) + route;
  if (out.player) out.name = "gnome";
}
