// The server record: credentials, addresses, shared state and its lock.
//
// src/server: the live LAN server. The server record and its lock, the listener and HTTP
// sessions, the host endpoints, the phone channel and dispatch. It may use base, input,
// protocol and pairing; only the process entry (src/app, main) uses it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/one_shot.h"
#include "transport/keep_alive_timings.h"

namespace verdalo::input {
class Device;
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
class PhoneChannel;

/// Durations of the keep-alive (of the phone channel and the relay link) and shutdown rules;
/// tests shorten them.
struct Timings : transport::KeepAliveTimings {
  std::chrono::milliseconds shutdownDeadline{2000};    ///< graceful HTTP shutdown
  std::chrono::milliseconds requestTimeout{30000};     ///< a whole request (or an idle wait) and its answer
  std::size_t maxConnections = 4096;                   ///< open HTTP connections before the oldest idle one goes
  std::chrono::milliseconds relayPause{3000};          ///< pause before every new relay dial
  std::chrono::milliseconds relayDialBudget{10000};    ///< whole relay dial, lookup to upgrade
};

/// The current relay link connection as the server record sees it.
class RelayConnection {
 public:
  virtual ~RelayConnection() = default;
  /// Closes the transport without a close frame; safe from any thread, at any time, repeatedly.
  /// A read blocked on the connection fails at once.
  virtual void closeTransport() = 0;
};

/// Starts one relay task with its own stop signal; the relay link supplies it at start.
using RelayStarter = std::function<void(std::shared_ptr<base::OneShot> stop)>;

/// The one server record of the process. Fields marked "mu" change while serving and are
/// read or written only with mu held; the others are set by New or Listen and then fixed.
class Server {
 public:
  /// Makes the record with fresh credentials and the relay addresses; never fails (a broken
  /// random source ends the process).
  static std::shared_ptr<Server> New(std::string_view relay, Assets assets, input::Device& device);

  /// Binds 0.0.0.0:0, computes the LAN pairing URLs and starts serving; empty string on success.
  std::string Listen();

  /// Closed when the serving task has ended.
  base::OneShot& Done() { return done; }
  /// Whether remote mode is on (takes mu).
  bool RemoteEnabled();
  /// Switches remote mode on or off; returns at once.
  void SetRemote(bool on);
  std::string LANURL() const { return lanURL; }
  /// The host page address, http://127.0.0.1:<port>/host.
  std::string LocalURL() const;
  std::string RemoteURL() const { return remoteURL; }
  int Port() const { return port; }
  std::string Token() const { return token; }
  std::string RoomCode() const { return roomCode; }

  /// Decodes one control message and carries it out; never fails, never answers.
  void dispatch(std::string_view data);
  /// Presses the named window-switching shortcut; unknown names do nothing.
  void applyCombo(std::string_view name);

  // Fixed after New.
  Assets assets;
  std::string token;
  std::string relayWSURL;
  std::string roomCode;
  std::string remoteURL;
  input::Device* device = nullptr;
  Timings timings;
  /// Starts a relay task (runRelay); set before the first SetRemote. Without it, SetRemote only
  /// records the switch.
  RelayStarter startRelay;

  // Fixed after Listen.
  std::shared_ptr<Listener> ln;
  int port = 0;
  std::string lanURL;
  std::vector<std::string> lanURLs;

  std::mutex mu;
  double sens = 1.0;                         // mu
  std::shared_ptr<PhoneChannel> client;      // mu
  bool connected = false;                    // mu
  bool relayOn = false;                      // mu
  std::shared_ptr<base::OneShot> relayStop;  // mu
  std::shared_ptr<RelayConnection> relayConn;  // mu
  bool relayConnected = false;               // mu
  double cursorX = 0;                        // mu
  double cursorY = 0;                        // mu

  base::OneShot quit;
  base::OneShot done;
};

}  // namespace verdalo::server
