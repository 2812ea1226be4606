// The desktop players live in modules (shared objects) that the program loads when it first
// needs one, so it starts and serves where the desktop libraries are missing (Linux only).
#pragma once

#include <memory>
#include <string>

#include "input/choose_player.h"
#include "input/input.h"

namespace verdalo::input {

/// What the program asks of a desktop module.
struct ModuleRequest {
  InputKind kind = InputKind::kAuto;  ///< the player asked for; kAuto: the Wayland session's own
  std::string desktop;                ///< the session's desktop list (XDG_CURRENT_DESKTOP)
};

/// What a desktop module answers.
struct ModuleAnswer {
  /// What the program does next when no player was opened.
  enum class Next { kDone, kTryX11, kTryGnome };
  std::unique_ptr<Player> player;  ///< null when none was opened
  std::string why;                 ///< why not; with kTryX11, why there is no Wayland session
  std::string note;                ///< the line saying which player auto chose, when one was opened
  std::string name;                ///< the opened player's VERDALO_INPUT name ("kde", ...)
  Next next = Next::kDone;
  bool unloadable = false;         ///< the module itself could not be loaded (`why` says why)
};

/// The one function each module exports, under the name kModuleEntry.
using ModuleEntry = void (*)(const ModuleRequest&, ModuleAnswer&);
inline constexpr const char* kModuleEntry = "verdalo_input_open";

/// The modules' file names, found through the program's run path: the X11 player (libX11,
/// libXtst, libXrandr), the wlroots and KDE players (libwayland-client, libxkbcommon), the GNOME
/// player (libsystemd).
inline constexpr const char* kX11Module = "verdalo-input-x11.so";
inline constexpr const char* kWaylandModule = "verdalo-input-wayland.so";
inline constexpr const char* kGnomeModule = "verdalo-input-gnome.so";

/// Loads the module `file` (it then stays loaded: the player's code lives in it) and asks it;
/// a module that cannot be loaded answers `unloadable` with the loader's reason.
ModuleAnswer AskModule(const char* file, const ModuleRequest& request);

}  // namespace verdalo::input
