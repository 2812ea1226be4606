// The server record: credentials, addresses, the state that changes while serving and its lock.
// Used by the relay link (src/relay) and the process entry (src/main.cpp); see README.md here.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/one_shot.h"
#include "server/cursor_bounds.h"
#include "server/server_options.h"

namespace verdalo::input {
class Device;
}

namespace verdalo::protocol {
struct StatusSnapshot;
}

namespace verdalo::server {

/// The four embedded web files, served byte for byte.
struct Assets {
  std::string PhoneHTML;
  std::string PhoneCSS;
  std::string PhoneJS;
  std::string HostHTML;
};

class Listener;

/// A control channel as the server record sees it: the LAN phone's channel or the relay link.
class ControlConnection {
 public:
  virtual ~ControlConnection() = default;
  /// Closes the transport without a close frame; safe from any thread, at any time, repeatedly.
  /// A read blocked on the connection fails at once.
  virtual void closeTransport() = 0;
  /// A newer connection took this one's place; by default the transport is simply closed.
  virtual void closeReplaced() { closeTransport(); }
};

/// The virtual cursor: the server's pointer position in pixels of the virtual desktop,
/// fractional, kept on the desktop by every move.
using VirtualCursor = CursorPoint;

/// Starts one relay task with its own stop signal; the relay link supplies it at start.
using RelayStarter = std::function<void(std::shared_ptr<base::OneShot> stop)>;

/// The one server record of the process. What changes while serving (the sensitivity, the
/// current phone and relay link, remote mode, the virtual cursor) is private, guarded by mu and
/// reached only through the verbs below, each of which holds mu for one short step and never
/// while input is submitted. What New and Listen set is private too and fixed from then on:
/// any thread reads it without the lock through its accessor.
class Server {
 public:
  /// A record without credentials or addresses, injecting into `device` (none: nothing is
  /// injected); New makes the program's record, benchmarks and tests make bare ones.
  explicit Server(input::Device* device = nullptr, ServerOptions options = {})
      : device(device), options_(options) {}

  /// Makes the record with fresh credentials and the relay addresses; never fails (a broken
  /// random source ends the process).
  static std::shared_ptr<Server> New(std::string_view relay, Assets assets, input::Device& device,
                                     ServerOptions options = {});

  /// Binds 0.0.0.0:0, computes the LAN pairing URLs and starts serving; empty string on success.
  std::string Listen();

  /// Closed when the serving task has ended.
  base::OneShot& Done() { return done; }
  /// Whether remote mode is on.
  bool RemoteEnabled();
  /// Switches remote mode on or off; returns at once. Switching off stops the relay task and
  /// closes its link outside the lock.
  void SetRemote(bool on);
  /// The primary LAN pairing URL; set by Listen, renewed by Revoke.
  std::string LANURL();
  /// The host page address with the owner secret, http://127.0.0.1:<port>/host?s=<secret>.
  std::string LocalURL() const;
  /// The owner secret that every host path asks for in its query parameter s; set by New.
  const std::string& Secret() const { return secret; }
  /// Whether `given` is the owner secret; the time taken depends only on the lengths.
  bool isOwnerSecret(std::string_view given) const;
  /// Records whether input reaches the desktop, through which player, and why not; called
  /// once before Listen.
  void setInputState(bool ok, std::string player, std::string reason);
  /// The address a remote phone opens; set by New, renewed by Revoke.
  std::string RemoteURL();
  /// The TCP port the system chose; set by Listen.
  int Port() const { return port; }
  /// The pairing token, 16 lowercase hexadecimal characters; set by New, renewed by Revoke.
  std::string Token();
  /// The address the relay link dials; set by New, renewed by Revoke.
  std::string RelayWSURL();
  /// Replaces the pairing token and the room code at once (with every address made from them):
  /// the LAN phone's channel and the relay link are closed, so both buttons are released and the
  /// relay task dials the new room after its pause. Then onRevoked runs.
  void Revoke();
  /// Runs after each Revoke (the process entry prints the new addresses); set before serving.
  std::function<void()> onRevoked;
  /// The embedded web files served byte for byte.
  const Assets& WebFiles() const { return assets; }
  /// The settings given to New.
  const ServerOptions& Options() const { return options_; }

  /// Decodes one control message and carries it out; never fails, never answers.
  void dispatch(std::string_view data);
  /// Presses the named window-switching shortcut; unknown names do nothing.
  void applyCombo(std::string_view name);

  /// A LAN phone's channel became current: an older phone's channel is closed, this one is
  /// the client, connected is set and the virtual cursor is read from the pointer. False (and
  /// nothing changes) when `pairedWith`, the token the phone showed, is no longer the token.
  bool attachPhone(std::shared_ptr<ControlConnection> channel, std::string_view pairedWith);
  /// A LAN phone's channel went away: both buttons are released, then the client is cleared
  /// only if it is still this channel (a newer phone stays in place).
  void detachPhone(const ControlConnection* channel);
  /// A relay task's new link: made current (relayConnected set, virtual cursor read from the
  /// pointer) if `stop` is still the current task's stop signal; otherwise the link is closed at
  /// once and false is returned, with no button touched.
  bool attachRelayLink(std::shared_ptr<ControlConnection> link, const std::shared_ptr<base::OneShot>& stop);
  /// A relay link went away: both buttons are released, then the current link is cleared only
  /// if it is still this one (its phone count then drops to 0).
  void detachRelayLink(const ControlConnection* link);
  /// The relay said how many phones are in the room now, over `link`; ignored unless `link`
  /// is the current relay link.
  void setRemotePhones(const ControlConnection* link, int phones);
  /// The relay said a phone joined but not how many are there now (an older relay): at least
  /// one is counted, over `link` only while it is the current relay link.
  void noteRemotePhoneJoined(const ControlConnection* link);

  /// Adds sensitivity × delta to the virtual cursor in one step and keeps it on `monitors`;
  /// returns the new position. A `pointer` read by the caller that is not where the last move
  /// put it becomes the virtual cursor first. `now` is the time of the move.
  VirtualCursor moveVirtualCursor(double dx, double dy, std::span<const input::Rect> monitors,
                                  std::optional<input::Point> pointer,
                                  std::chrono::steady_clock::time_point now);
  /// Whether a move at `now` comes kPointerIdle or more after the previous pointer action, so
  /// the caller should read the pointer for it.
  bool pointerIdleAt(std::chrono::steady_clock::time_point now);
  /// Puts the virtual cursor at (x, y), for instance the pointer read by the caller.
  void setVirtualCursor(double x, double y);
  /// Stores a new pointer sensitivity; the caller has checked its range.
  void setSensitivity(double value);
  /// One consistent copy of what the status document shows.
  protocol::StatusSnapshot statusSnapshot();

  /// Starts a relay task (runRelay); set before the first SetRemote. Without it, SetRemote only
  /// records the switch.
  RelayStarter startRelay;

  base::OneShot quit;
  base::OneShot done;

 private:
  /// Lets tests look at the guarded fields and the lock (defined in the tests only).
  friend class ServerProbe;

  /// A copy of one field that mu guards, taken under mu.
  std::string lockedCopy(const std::string& field);
  /// `slot` (with its flag) becomes `conn` and the virtual cursor is read from the pointer,
  /// which happens while mu is held. Caller holds mu.
  void makeCurrentLocked(std::shared_ptr<ControlConnection>& slot, bool& flag,
                         std::shared_ptr<ControlConnection> conn);
  /// Releases both buttons (left first), then clears `slot` and its flag if `slot` still holds
  /// `conn`. Takes mu.
  void releaseAndClear(std::shared_ptr<ControlConnection>& slot, bool& flag, const ControlConnection* conn);

  // Fixed after New.
  Assets assets;
  std::string relayBase;
  std::string secret;
  bool inputOk = true;
  std::string inputPlayer;
  std::string inputReason;
  input::Device* device = nullptr;
  ServerOptions options_;

  // Fixed after Listen.
  std::shared_ptr<Listener> ln;
  int port = 0;

  std::mutex mu;
  // Credentials and the addresses made from them: set by New and Listen, renewed by Revoke.
  std::string token;                            // mu
  std::string roomCode;                         // mu
  std::string relayWSURL;                       // mu
  std::string remoteURL;                        // mu
  std::string lanURL;                           // mu
  std::vector<std::string> lanURLs;             // mu
  double sens = 1.0;                            // mu
  std::shared_ptr<ControlConnection> client;    // mu
  bool connected = false;                       // mu
  bool relayOn = false;                         // mu
  std::shared_ptr<base::OneShot> relayStop;     // mu
  std::shared_ptr<ControlConnection> relayConn;  // mu
  bool relayConnected = false;                  // mu
  int remotePhones = 0;                         // mu: phones in the relay room, as the relay last said
  double cursorX = 0;                           // mu
  double cursorY = 0;                           // mu
  input::Point cursorPut;                       // mu: the pixel the last move (or pointer read) gave
  std::chrono::steady_clock::time_point lastPointerAction = std::chrono::steady_clock::now();  // mu
};

}  // namespace verdalo::server
