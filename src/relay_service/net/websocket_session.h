// The relay's WebSocket session: a room's host, to which phone messages are written, or one of
// its phones, whose messages are read and forwarded.
#pragma once

#include <memory>
#include <string>

#include "relay_service/relay_context.h"
#include "relay_service/rules/room_query.h"
#include "relay_service/rooms/room_registry.h"
#include "relay_service/net/http_session.h"
#include "transport/http_exchange.h"

namespace verdalo::relay_service {

/// Upgrades a checked WebSocket request and serves the session on the connection's strand. A
/// phone comes with the room whose place it reserved; a host takes its room here, with the hash
/// of the secret it presented (empty: none) and whether it takes one phone at a time.
void startWebSocketSession(RelayContext& ctx, PlainStream stream, RoomQuery query,
                           std::shared_ptr<Room> phoneRoom, std::string secretHash, bool onePhone, ConnectionSlot slot,
                           transport::Request request);

/// As above, over TLS.
void startWebSocketSession(RelayContext& ctx, TlsStream stream, RoomQuery query,
                           std::shared_ptr<Room> phoneRoom, std::string secretHash, bool onePhone, ConnectionSlot slot,
                           transport::Request request);

}  // namespace verdalo::relay_service
