// Relay link addresses taken apart: a table of known answers.
#include <gtest/gtest.h>

#include "relay/relay_url.h"

namespace verdalo::relay {
namespace {

// Checks how a relay address is split into parts, how the parts are joined again as an authority,
// and which addresses count as unencrypted traffic over a network. Every test starts from
// parseRelayAddress and hands its result either to field comparisons or to authorityOf and
// crossesNetworkInClear. The tests share no state, so a new case is just another row or line.
struct Case {
  const char* url;
  bool ok;
  bool secure;
  // Brackets are stripped and letter case is kept: "[::1]" gives "::1", while "Relay.Example.com"
  // stays as typed.
  const char* host;
  // Filled in from the scheme when the address has none, 80 for ws and 443 for wss; an explicit 0
  // or 65536 refuses the whole address.
  const char* port;
  const char* hostHeader;
  const char* target;
  bool hostIsIp;
};

TEST(RelayUrl, KnownAnswers) {
  const Case cases[] = {
      {"ws://203.0.113.80/ws?k=AB&role=host", true, false, "203.0.113.80", "80", "203.0.113.80",
       "/ws?k=AB&role=host", true},
      {"wss://relay.example.com/ws?k=AB&role=host", true, true, "relay.example.com", "443",
       "relay.example.com", "/ws?k=AB&role=host", false},
      {"ws://127.0.0.1:8080/base/ws?k=X&role=host", true, false, "127.0.0.1", "8080", "127.0.0.1:8080",
       "/base/ws?k=X&role=host", true},
      {"wss://[::1]:8443/ws", true, true, "::1", "8443", "[::1]:8443", "/ws", true},
      {"WSS://Relay.Example.com", true, true, "Relay.Example.com", "443", "Relay.Example.com", "/", false},
      {"ws://h:/x", true, false, "h", "80", "h:", "/x", false},
      {"http://relay.example.com/ws", false, false, "", "", "", "", false},
      {"https://relay.example.com/ws", false, false, "", "", "", "", false},
      {"/ws?k=AB&role=host", false, false, "", "", "", "", false},
      {"http://WSS://host/ws", false, false, "", "", "", "", false},
      {"ws:///ws", false, false, "", "", "", "", false},
      {"ws://user:pw@host/ws", false, false, "", "", "", "", false},
      {"ws://host:0/ws", false, false, "", "", "", "", false},
      {"ws://host:65536/ws", false, false, "", "", "", "", false},
      {"ws://host:99999/ws", false, false, "", "", "", "", false},
      {"", false, false, "", "", "", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto a = parseRelayAddress(c.url);
    ASSERT_EQ(a.has_value(), c.ok);
    // A refused row ends here, so its empty strings are fillers that are not compared.
    if (!c.ok) continue;
    EXPECT_EQ(a->secure, c.secure);
    EXPECT_EQ(a->host, c.host);
    EXPECT_EQ(a->port, c.port);
    EXPECT_EQ(a->hostHeader, c.hostHeader);
    EXPECT_EQ(a->target, c.target);
    EXPECT_EQ(a->hostIsIp, c.hostIsIp);
  }
}

// Unlike hostHeader, the authority carries the port even when the address left it out, and an IPv6
// host gets its brackets back.
TEST(RelayUrl, AuthorityBracketsIpv6) {
  EXPECT_EQ(authorityOf(*parseRelayAddress("wss://[::1]/ws")), "[::1]:443");
  EXPECT_EQ(authorityOf(*parseRelayAddress("ws://relay.example.test:81/ws")), "relay.example.test:81");
}

TEST(RelayUrl, WhichRelaysCrossTheNetworkInTheClear) {
  const std::pair<const char*, bool> cases[] = {
      {"ws://198.51.100.7", true},        {"ws://relay.example:8080/x", true}, {"WS://[2001:db8::1]:81", true},
      {"ws://172.32.0.1", true},          {"ws://11.0.0.1", true},             {"ws://[::ffff:8.8.8.8]", true},
      {"ws://127.0.0.1:9", false},        {"ws://127.200.1.1", false},         {"ws://LocalHost:9", false},
      {"ws://[::1]:9", false},            {"ws://10.1.2.3", false},            {"ws://172.16.0.1", false},
      {"ws://172.31.255.255", false},     {"ws://192.168.1.9", false},         {"ws://169.254.3.4", false},
      {"ws://[fd00::1]", false},          {"ws://[fc12::1]", false},           {"ws://[fe80::1]", false},
      {"ws://[::ffff:192.168.0.1]", false}, {"wss://198.51.100.7", false},     {"wss://relay.example", false},
  };
  for (const auto& [url, clear] : cases) {
    const auto a = parseRelayAddress(url);
    ASSERT_TRUE(a.has_value()) << url;
    EXPECT_EQ(crossesNetworkInClear(*a), clear) << url;
  }
}

}  // namespace
}  // namespace verdalo::relay
