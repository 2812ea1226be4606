// A crowd of idle WebSocket connections (hosts or phones of many relay rooms) that only read,
// so every ping is answered, until the crowd ends.
#pragma once

#include <string>

namespace verdalo::bench {

/// The room code of room number i: 10 characters of the room alphabet, distinct for every i.
std::string roomCodeOf(int i);

/// Opens `rooms` connections to 127.0.0.1:port, /ws?k=<roomCodeOf(first + i)>&role=<role>, at most
/// `inFlight` handshakes at a time. Prints "ready <opened> <failed>" on standard output when
/// every attempt has ended, then keeps the connections open until standard input closes.
int runCrowd(int port, const std::string& role, int first, int rooms, int inFlight);

}  // namespace verdalo::bench
