// libFuzzer entry point: the WebSocket handshake checks never crash, answer only 0, 400 or 405,
// and accept only a GET that names the upgrade, version 13 and a key of 16 bytes.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/fuzz_input.h"
#include "protocol/ws_handshake.h"

using namespace verdalo::protocol;
using verdalo::fuzz::optionalField;
using verdalo::fuzz::splitFields;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Fields: method, Connection, Upgrade, Sec-WebSocket-Version, Sec-WebSocket-Key.
  const auto f = splitFields(verdalo::fuzz::asText(data, size), 5);
  const HandshakeFields h{f[0], optionalField(f[1]), optionalField(f[2]), optionalField(f[3]),
                          optionalField(f[4])};
  const unsigned answer = checkHandshake(h);
  if (answer != checkHandshake(h)) std::abort();
  if (answer != 0 && answer != 400 && answer != 405) std::abort();
  if (answer == 0) {
    if (h.method != "GET" || !h.connection || !h.upgrade || !h.version || *h.version != "13" || !h.key) {
      std::abort();
    }
    if (!headerHasToken(*h.connection, "upgrade") || !headerHasToken(*h.upgrade, "websocket")) std::abort();
    std::string key(*h.key);
    while (!key.empty() && (key.front() == ' ' || key.front() == '\t')) key.erase(0, 1);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
    if (key.size() != 24 || !key.ends_with("==")) std::abort();
  }
  // Letter case never matters to a token test.
  if (h.connection) {
    std::string upper(*h.connection);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (headerHasToken(upper, "upgrade") != headerHasToken(*h.connection, "upgrade")) std::abort();
    // A value that lists the token among others still has it.
    if (!headerHasToken(std::string(*h.connection) + ", Upgrade", "upgrade")) std::abort();
  }
  return 0;
}
