// The clipboard of a mutter RemoteDesktop session, for pasting what the layout lacks (Linux only).
#pragma once

#include <systemd/sd-bus.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "input/paste_route.h"

namespace verdalo::input::gnome {

/// The session's clipboard (EnableClipboard): it reads the user's clipboard whoever owns it
/// (SelectionRead), offers text (SetSelection) and serves each read of what it offers
/// (SelectionTransfer answered with SelectionWrite / SelectionWriteDone). Runs on the session's
/// bus; the owner serialises every call and processes the bus, which delivers the reads.
class Clipboard {
 public:
  /// Enables the clipboard of `session` on `bus`; nothing, with the reason in `why`, on failure.
  static std::unique_ptr<Clipboard> Enable(sd_bus* bus, const std::string& session, std::string& why);
  ~Clipboard();
  Clipboard(const Clipboard&) = delete;
  Clipboard& operator=(const Clipboard&) = delete;

  /// Pastes `text` (UTF-8): saves the user's clipboard, offers the text, lets `keys` send the paste
  /// keys, serves the reads until paste::RestoreClock says the paste is done, then offers the
  /// user's saved clipboard again (or empties it, if it was empty). Blocks until then.
  void Paste(const std::string& text, const std::function<void()>& keys);

 private:
  Clipboard(sd_bus* bus, std::string session) : bus_(bus), session_(std::move(session)) {}
  static int OnOwnerChanged(sd_bus_message* m, void* self, sd_bus_error*);
  static int OnTransfer(sd_bus_message* m, void* self, sd_bus_error*);
  bool Call(const char* member, sd_bus_message** reply, const std::function<int(sd_bus_message*)>& args);
  bool Offer(std::vector<paste::SavedType> types);
  std::vector<paste::SavedType> Save();
  void Serve(const char* mime, unsigned serial);

  sd_bus* const bus_;
  const std::string session_;
  sd_bus_slot* ownerSlot_ = nullptr;
  sd_bus_slot* transferSlot_ = nullptr;
  std::vector<std::string> ownerTypes_;     ///< what the clipboard's owner offers, as last told
  bool ours_ = false;                       ///< the session owns the clipboard, as last told
  std::vector<paste::SavedType> offered_;   ///< what the session offers (its reads are served)
  paste::RestoreClock* clock_ = nullptr;    ///< the paste in progress, if any
};

}  // namespace verdalo::input::gnome
