// Address keys (IPv4 address, IPv6 /64), trusted proxy blocks and the client named by
// X-Forwarded-For, by tables of known answers.
#include "relay_service/rules/peer_address.h"

#include <gtest/gtest.h>

namespace verdalo::relay_service {
namespace {

// An IPv4 address written in IPv6 form shares the key of the plain one, so a client can't gain a
// second count by switching form. For IPv6 only the first four groups matter. Text that is no
// address becomes its own key unchanged.
TEST(PeerAddress, KeysCountAnIPv4AddressOrAnIPv6Slash64) {
  const std::pair<const char*, const char*> table[] = {
      {"203.0.113.5", "203.0.113.5"},
      {"::ffff:203.0.113.5", "203.0.113.5"},
      {"2001:db8:1:2:3:4:5:6", "2001:db8:1:2::/64"},
      {"2001:db8:1:2:ffff:ffff:ffff:ffff", "2001:db8:1:2::/64"},
      {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
      {"[::1]", "0:0:0:0::/64"},
      {"not an address", "not an address"},
  };
  for (const auto& [address, key] : table) EXPECT_EQ(addressKey(address), key) << address;
}

// A bare address is a valid block, and the prefix may not exceed the address length, 32 bits for
// IPv4 and 128 for IPv6.
TEST(PeerAddress, Blocks) {
  // [text, valid]
  const std::pair<const char*, bool> parse[] = {
      {"10.0.0.0/8", true}, {"10.1.2.3", true}, {"::1", true}, {"fd00::/8", true},
      {"0.0.0.0/0", true}, {"10.0.0.0/33", false}, {"::/129", false}, {"10.0.0.0/", false},
      {"10.0.0.0/x", false}, {"nginx", false}, {"", false}, {"10.0.0.256", false},
  };
  for (const auto& [text, valid] : parse) EXPECT_EQ(parseAddressBlock(text).has_value(), valid) << text;
  // An empty list is valid and holds no blocks, though an empty single block is not. Spaces around
  // commas are ignored, but one empty item makes the whole list invalid.
  EXPECT_EQ(parseAddressBlocks("")->size(), 0u);
  EXPECT_EQ(parseAddressBlocks("10.0.0.0/8, 127.0.0.1 ,::1")->size(), 3u);
  EXPECT_FALSE(parseAddressBlocks("10.0.0.0/8,,::1"));

  const auto blocks = *parseAddressBlocks("10.0.0.0/8,192.168.1.0/24,fd00::/8,127.0.0.1");
  // [address, inside]
  const std::pair<const char*, bool> inside[] = {
      {"10.200.3.4", true}, {"11.0.0.1", false}, {"192.168.1.77", true}, {"192.168.2.1", false},
      {"::ffff:10.1.1.1", true}, {"fd12::1", true}, {"fe80::1", false}, {"127.0.0.1", true},
      {"127.0.0.2", false}, {"garbage", false},
  };
  for (const auto& [address, in] : inside) EXPECT_EQ(inBlocks(address, blocks), in) << address;
}

// The header's entries count from the right, where the nearest proxy appended: trusted ones are
// passed over and the first other address is the client. Junk met before such an address makes the
// result fall back to the peer.
TEST(PeerAddress, ForwardedForIsReadOnlyFromTrustedProxies) {
  const auto trusted = *parseAddressBlocks("10.0.0.0/8,127.0.0.1");
  struct Case {
    const char* peer;
    const char* forwarded;
    const char* client;
  };
  const Case table[] = {
      {"203.0.113.9", "198.51.100.1", "203.0.113.9"},       // an untrusted peer cannot name another
      {"127.0.0.1", "198.51.100.1", "198.51.100.1"},        // the proxy names its client
      {"127.0.0.1", "6.6.6.6, 198.51.100.1", "198.51.100.1"},  // what the client wrote is ignored
      {"127.0.0.1", "198.51.100.1, 10.0.0.7", "198.51.100.1"},  // a chain of trusted proxies
      {"127.0.0.1", "", "127.0.0.1"},
      {"127.0.0.1", "junk", "127.0.0.1"},
      {"127.0.0.1", "198.51.100.1, junk", "127.0.0.1"},
      {"127.0.0.1", " 2001:db8::5 ", "2001:db8::5"},
      {"127.0.0.1", "10.0.0.1", "127.0.0.1"},  // nothing but proxies: the peer counts
  };
  for (const auto& c : table) {
    EXPECT_EQ(clientAddress(c.peer, c.forwarded, trusted), c.client) << c.peer << " / " << c.forwarded;
  }
  // With an empty block list even a loopback peer is not believed, so the header has no effect.
  EXPECT_EQ(clientAddress("127.0.0.1", "198.51.100.1", {}), "127.0.0.1") << "no proxy trusted by default";
}

}  // namespace
}  // namespace verdalo::relay_service
