// verdalo-relay's run: binds, admits each connection under the limits at accept, runs the
// threads, and serves until the process ends.
//
// src/relay_service: verdalo-relay, the relay service of remote mode (its own program). It uses
// base, protocol and transport only; nothing in the verdalo program uses it. Transport's accept
// loop hands each connection to the hook in net/http_session.h (over TLS after the handshake);
// a WebSocket request becomes a host's or a phone's session (net/websocket_session.h) in a room
// (rooms/room_registry.h). The pure rules are in rules/; what operators see in ops/; what every
// connection shares is relay_context.h.
#pragma once

#include "relay_service/phone_files.h"
#include "relay_service/relay_flags.h"

namespace verdalo::relay_service {

/// Binds, logs the address it listens on and serves until SIGTERM or SIGINT, after which every
/// WebSocket is closed with 1001 and 0 is returned within a few seconds. SIGHUP reloads the
/// certificate. Returns 1 after logging a start-up failure (address in use, unreadable
/// certificate or key, metrics address in use).
int runRelayService(const RelayOptions& options, PhoneFiles files);

}  // namespace verdalo::relay_service
