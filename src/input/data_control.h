// The clipboard through wlroots' data-control protocol, which KWin offers every client, for
// pasting what the layout lacks (Linux only).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "input/paste_route.h"
#include "input/wayland_session.h"

struct wl_proxy;

namespace verdalo::input::wayland {

/// The interface descriptions of zwlr_data_control_*_v1 (version 2), written from the protocol's
/// wire description: Debian ships no XML for it. Their wire order is fixed by the protocol.
extern const wl_interface kDataControlManager;
extern const wl_interface kDataControlDevice;
extern const wl_interface kDataControlSource;
extern const wl_interface kDataControlOffer;

/// The seat's clipboard through zwlr_data_control_manager_v1: follows the selection (with the
/// types its owner offers), reads it through an offer, and offers text or the saved clipboard
/// through a source of its own, serving each read. Events arrive while the owner pumps the
/// connection; the owner serialises every call.
class DataControl {
 public:
  /// Binds the manager and gets the first seat's device; nothing, with the reason in `why`,
  /// when the compositor does not offer it.
  static std::unique_ptr<DataControl> Open(Session& session, std::string& why);
  ~DataControl();
  DataControl(const DataControl&) = delete;
  DataControl& operator=(const DataControl&) = delete;

  /// Pastes `text` (UTF-8): saves the user's clipboard, offers the text, lets `keys` send the paste
  /// keys, serves the reads until paste::RestoreClock says the paste is done, then offers the
  /// user's saved clipboard again (or clears it, if it was empty). Blocks until then.
  void Paste(const std::string& text, const std::function<void()>& keys);

  struct Offer;
  struct Source;

 private:
  explicit DataControl(Session& session);
  static void OnDataOffer(void* data, wl_proxy* device, wl_proxy* offer);
  static void OnSelection(void* data, wl_proxy* device, wl_proxy* offer);
  static void OnFinished(void* data, wl_proxy* device);
  static void OnPrimary(void* data, wl_proxy* device, wl_proxy* offer);
  static void OnOfferType(void* data, wl_proxy* offer, const char* mime);
  static void OnSend(void* data, wl_proxy* source, const char* mime, int fd);
  static void OnCancelled(void* data, wl_proxy* source);
  std::vector<paste::SavedType> Save();
  void Set(std::vector<paste::SavedType> types);
  void DropOffer(Offer* offer);

  Session& session_;
  wl_proxy* manager_ = nullptr;
  wl_proxy* device_ = nullptr;
  std::vector<std::unique_ptr<Offer>> offers_;  ///< offers announced and not yet destroyed
  Offer* selection_ = nullptr;                  ///< the current selection's offer, if any
  std::unique_ptr<Source> source_;              ///< our source while it is the selection
  paste::RestoreClock* clock_ = nullptr;        ///< the paste in progress, if any
};

}  // namespace verdalo::input::wayland
