// The status document that the host page polls: the server's state as one line of JSON.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace verdalo::protocol {

/// One consistent copy of what the status document shows.
struct StatusSnapshot {
  bool connected = false;        // a LAN phone is on the control channel
  bool inputOk = true;           // input reaches the desktop
  std::string inputPlayer;       // the player that submits input
  std::string inputReason;       // why input is disabled; empty when inputOk
  bool remote = false;           // remote mode is switched on
  bool remoteConnected = false;  // the relay link is up
  int remotePhones = 0;          // phones in the relay room, 0 while remote mode is off
  std::string remoteURL;
  double sens = 1.0;
  std::string token;
  std::string url;
  std::vector<std::string> urls;
};

/// The compact JSON object with members in byte order of their names, then one "\n".
std::string statusDocument(const StatusSnapshot& s);

/// Appends the shortest decimal that reads back as `v` (1, 0.5, 1e-7, 1e+21); "null" for a
/// value JSON cannot hold (NaN, infinities).
void appendJsonNumber(std::string& out, double v);

}  // namespace verdalo::protocol
