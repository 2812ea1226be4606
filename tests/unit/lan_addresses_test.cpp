// LAN candidate selection over fixed interface lists.
#include <gtest/gtest.h>

#include "pairing/lan_addresses.h"

using namespace verdalo::pairing;

namespace {

// The leading flag marks an IP address; the table sets it to false for an entry of another kind,
// which is skipped even though its bytes look like 10.0.0.9.
IfaceAddress v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  return {true, {a, b, c, d}};
}
// The 16-byte form ::ffff:a.b.c.d, which must be treated as the IPv4 address in its last four
// bytes.
IfaceAddress mapped(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  return {true, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, a, b, c, d}};
}
// With 0xfe as the first byte this is the link-local address fe80::1.
IfaceAddress v6(std::uint8_t first) {
  return {true, {first, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}};
}

// The list is captured by value, so the lister stays valid after the temporary passed in is gone.
IfaceLister listOf(std::vector<Iface> ifaces) {
  return [ifaces] { return std::optional<std::vector<Iface>>(ifaces); };
}
// An empty optional means the listing itself failed, unlike listOf({}), which succeeds and finds
// no interfaces.
const IfaceLister kListingFails = [] { return std::optional<std::vector<Iface>>(); };
// The probe answers with a local endpoint as host:port, or with nothing when there is no route.
RouteProbe probeOf(std::optional<std::string> local) {
  return [local] { return local; };
}
const RouteProbe kNoRoute = [] { return std::optional<std::string>(); };

struct SelectionCase {
  std::string label;
  IfaceLister list;
  RouteProbe probe;
  std::vector<std::string> urls;
  std::string primary;
};

TEST(LanAddresses, SelectionTable) {
  const std::string k = "/?k=tok";
  const SelectionCase cases[] = {
      {"virtual adapter skipped by name",
       listOf({{"Wi-Fi", true, true, {v4(192, 168, 1, 23)}},
               {"vEthernet (WSL)", true, true, {v4(172, 24, 16, 1)}}}),
       kNoRoute, {"http://192.168.1.23:5000" + k}, "http://192.168.1.23:5000" + k},
      {"order kept, 192.168 preferred",
       listOf({{"Ethernet", true, true, {v4(10, 0, 0, 5)}}, {"Wi-Fi", true, true, {v4(192, 168, 0, 7)}}}),
       kNoRoute, {"http://10.0.0.5:5000" + k, "http://192.168.0.7:5000" + k},
       "http://192.168.0.7:5000" + k},
      {"only a virtual adapter: second pass",
       listOf({{"VMware Network Adapter VMnet8", true, true, {v4(192, 168, 56, 1)}}}), kNoRoute,
       {"http://192.168.56.1:5000" + k}, "http://192.168.56.1:5000" + k},
      {"down adapter contributes nothing",
       listOf({{"Wi-Fi", false, true, {v4(192, 168, 1, 2)}}, {"Ethernet", true, true, {v4(10, 1, 2, 3)}}}),
       kNoRoute, {"http://10.1.2.3:5000" + k}, "http://10.1.2.3:5000" + k},
      {"same address twice listed once",
       listOf({{"a", true, true, {v4(10, 0, 0, 1), v4(172, 16, 0, 1)}},
               {"b", true, true, {v4(172, 16, 0, 1), v4(10, 0, 0, 1)}}}),
       kNoRoute, {"http://10.0.0.1:5000" + k, "http://172.16.0.1:5000" + k}, "http://10.0.0.1:5000" + k},
      {"mapped counts, plain IPv6 does not, non-IP kinds skipped",
       listOf({{"eth0", true, true, {v6(0xfe), mapped(192, 168, 9, 9), {false, {10, 0, 0, 9}}}}}),
       kNoRoute, {"http://192.168.9.9:5000" + k}, "http://192.168.9.9:5000" + k},
      {"unlistable addresses skip the interface",
       listOf({{"eth0", true, false, {v4(10, 0, 0, 1)}}, {"eth1", true, true, {v4(10, 0, 0, 2)}}}),
       kNoRoute, {"http://10.0.0.2:5000" + k}, "http://10.0.0.2:5000" + k},
      {"public address only: route probe",
       listOf({{"eth0", true, true, {v4(203, 0, 113, 7), v4(127, 0, 0, 1)}}}), probeOf("203.0.113.7:51234"),
       {"http://203.0.113.7:5000" + k}, "http://203.0.113.7:5000" + k},
      {"no network at all: loopback fallback", kListingFails, kNoRoute, {},
       "http://127.0.0.1:5000" + k},
      {"probe says 0.0.0.0", listOf({}), probeOf("0.0.0.0:0"), {}, "http://127.0.0.1:5000" + k},
      {"probe without a port", listOf({}), probeOf("10.0.0.1"), {}, "http://127.0.0.1:5000" + k},
      {"probe with empty host", listOf({}), probeOf(":80"), {}, "http://127.0.0.1:5000" + k},
      {"172 then 10 then 192.168",
       listOf({{"a", true, true, {v4(172, 20, 0, 4)}}, {"b", true, true, {v4(10, 1, 1, 1)}},
               {"c", true, true, {v4(192, 168, 3, 3)}}}),
       kNoRoute,
       {"http://172.20.0.4:5000" + k, "http://10.1.1.1:5000" + k, "http://192.168.3.3:5000" + k},
       "http://192.168.3.3:5000" + k},
  };
  for (const auto& c : cases) {
    auto r = pairingURLs(5000, "tok", c.list, c.probe);
    EXPECT_EQ(r.urls, c.urls) << c.label;
    EXPECT_EQ(r.primary, c.primary) << c.label;
  }
}

TEST(LanAddresses, PrivateRanges) {
  struct Case {
    std::array<std::uint8_t, 4> ip;
    bool priv;
  };
  // The 172 block runs from 172.16 to 172.31, so 172.15 and 172.32 test both sides of it.
  // Loopback, link-local 169.254 and the shared range 100.64 do not count as private.
  const Case cases[] = {
      {{10, 0, 0, 1}, true},        {{10, 255, 255, 255}, true}, {{172, 16, 0, 1}, true},
      {{172, 31, 255, 254}, true},  {{172, 15, 255, 255}, false}, {{172, 32, 0, 1}, false},
      {{192, 168, 0, 1}, true},     {{192, 169, 0, 1}, false},  {{127, 0, 0, 1}, false},
      {{169, 254, 10, 20}, false},  {{100, 64, 0, 1}, false},   {{11, 0, 0, 1}, false},
  };
  for (const auto& c : cases) {
    // The casts are needed because a uint8_t would be streamed as a character. The first two
    // octets are enough to tell the cases apart.
    EXPECT_EQ(isPrivateIPv4(c.ip), c.priv) << int(c.ip[0]) << "." << int(c.ip[1]);
  }
}

TEST(LanAddresses, VirtualNames) {
  struct Case {
    std::string name;
    bool isVirtual;
  };
  const Case cases[] = {
      {"Wi-Fi", false},           {"Ethernet", false},          {"eth0", false},
      {"wlan0", false},           {"vEthernet (WSL)", true},    {"Local Area Connection* Alternate", true},
      {"TAP-Windows Adapter", true}, {"utun3", true},          {"docker0", true},
      {"Tailscale", true},        {"ZeroTier One", true},       {"NordLynx", true},
      {"WireGuard Tunnel", true}, {"Hyper-V", true},            {"PPP adapter", true},
      {"Loopback Pseudo-Interface 1", true}, {"VPN", true},     {"VMnet1", true},
      {"V\xC4\xB0RTUAL", true},   // dotted capital I lowers to i
      {"以太网", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isVirtualIface(c.name), c.isVirtual) << c.name;
}

TEST(LanAddresses, PickPrimary) {
  using V = std::vector<std::string>;
  EXPECT_EQ(pickPrimary(V{}), "");
  EXPECT_EQ(pickPrimary(V{"203.0.113.7"}), "203.0.113.7");
  // 192.168 addresses win over 10 addresses, and those over 172 ones, wherever they stand in the
  // list. Among equals the earlier one is kept, as the last case shows with 192.168.1.1.
  EXPECT_EQ(pickPrimary(V{"172.16.0.1", "10.0.0.1"}), "10.0.0.1");
  EXPECT_EQ(pickPrimary(V{"172.16.0.1", "203.0.113.7"}), "172.16.0.1");
  EXPECT_EQ(pickPrimary(V{"10.0.0.1", "192.168.1.1", "192.168.2.2"}), "192.168.1.1");
}

}  // namespace
