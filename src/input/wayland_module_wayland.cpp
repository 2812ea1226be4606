// The Wayland module's entry: connects to the Wayland display and opens the player of the
// compositor family asked for, or (auto) of the session's own family.
#include <cstdlib>

#include "base/texts.h"
#include "input/desktop_modules.h"
#include "input/kde_player.h"
#include "input/wayland_session.h"
#include "input/wlroots_player.h"

namespace verdalo::input {
namespace {

void Open(const ModuleRequest& request, ModuleAnswer& out) {
  auto session = wayland::Session::Connect(out.why);
  if (!session) {
    if (request.kind == InputKind::kAuto) out.next = ModuleAnswer::Next::kTryX11;
    return;
  }
  WaylandFamily family = WaylandFamily::kNone;
  if (request.kind == InputKind::kWlroots) family = WaylandFamily::kWlroots;
  if (request.kind == InputKind::kKde) family = WaylandFamily::kKde;
  if (request.kind == InputKind::kAuto) {
    const auto offers = [&session](std::string_view iface) { return session->Find(iface) != nullptr; };
    family = PickWaylandFamily(request.desktop, offers);
  }
  switch (family) {
    case WaylandFamily::kWlroots:
      out.player = OpenWlrootsPlayer(std::move(session), out.why);
      if (out.player) out.note = base::say(base::Text::kInputWlrootsNote);
      if (out.player) out.name = "wlroots";
      return;
    case WaylandFamily::kKde: {
      std::string route;
      out.player = OpenKdePlayer(std::move(session), out.why, route);
      if (out.player) out.note = base::say(base::Text::kInputKdeNote) + route;
      if (out.player) out.name = "kde";
      return;
    }
    case WaylandFamily::kGnome: out.next = ModuleAnswer::Next::kTryGnome; return;
    case WaylandFamily::kNone: break;
  }
  const char* name = std::getenv("WAYLAND_DISPLAY");
  out.why = base::say(base::Text::kInputNoKnownInterface, {name ? name : ""});
}

}  // namespace
}  // namespace verdalo::input

/// Opens the wlroots or KDE player, or says which other player to try.
extern "C" void verdalo_input_open(const verdalo::input::ModuleRequest& request, verdalo::input::ModuleAnswer& out) {
  verdalo::input::Open(request, out);
}
