// LAN interfaces on Windows: adapter lists turned into interfaces (friendly names, up flag,
// addresses), a failing or empty GetAdaptersAddresses, and the real call under Wine.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/language.h"
#include "pairing/interfaces_windows.h"

namespace {

using namespace verdalo::pairing;

/// One adapter of a hand-made list, with storage for its addresses.
struct FakeAdapter {
  IP_ADAPTER_ADDRESSES adapter{};
  std::wstring name;
  std::vector<sockaddr_in6> sockets;  // big enough for both families
  std::vector<IP_ADAPTER_UNICAST_ADDRESS> unicast;

  FakeAdapter(std::wstring n, bool up) : name(std::move(n)) {
    adapter.FriendlyName = name.data();
    adapter.OperStatus = up ? IfOperStatusUp : IfOperStatusDown;
  }
  void v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    sockaddr_in6 s{};
    auto* in = reinterpret_cast<sockaddr_in*>(&s);
    in->sin_family = AF_INET;
    const std::uint8_t bytes[4] = {a, b, c, d};
    std::memcpy(&in->sin_addr, bytes, 4);
    sockets.push_back(s);
  }
  void v6(const std::uint8_t (&bytes)[16]) {
    sockaddr_in6 s{};
    s.sin6_family = AF_INET6;
    std::memcpy(&s.sin6_addr, bytes, 16);
    sockets.push_back(s);
  }
  /// Links the addresses once all are added (the vectors no longer move).
  void link() {
    unicast.resize(sockets.size());
    for (std::size_t i = 0; i < sockets.size(); ++i) {
      unicast[i] = IP_ADAPTER_UNICAST_ADDRESS{};
      unicast[i].Address.lpSockaddr = reinterpret_cast<sockaddr*>(&sockets[i]);
      unicast[i].Next = i + 1 < sockets.size() ? &unicast[i + 1] : nullptr;
    }
    adapter.FirstUnicastAddress = unicast.empty() ? nullptr : &unicast[0];
  }
};

/// Chains the adapters in order and returns the first.
IP_ADAPTER_ADDRESSES* chain(std::vector<FakeAdapter>& list) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    list[i].link();
    list[i].adapter.Next = i + 1 < list.size() ? &list[i + 1].adapter : nullptr;
  }
  return list.empty() ? nullptr : &list[0].adapter;
}

std::vector<FakeAdapter> sampleAdapters() {
  std::vector<FakeAdapter> list;
  list.reserve(4);
  list.emplace_back(L"以太网", true);
  list.back().v4(192, 168, 1, 23);
  list.back().v6({0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
  list.emplace_back(L"vEthernet (WSL)", true);
  list.back().v4(172, 24, 16, 1);
  list.emplace_back(L"WLAN 2", false);
  list.back().v4(10, 0, 0, 5);
  list.emplace_back(L"Mapped", true);
  list.back().v6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 10, 1, 2, 3});
  return list;
}

TEST(InterfacesWindows, AdapterListBecomesInterfaces) {
  auto list = sampleAdapters();
  const auto ifaces = ifacesOfAdapters(chain(list));
  ASSERT_EQ(ifaces.size(), 4u);
  EXPECT_EQ(ifaces[0].name, "以太网");
  EXPECT_TRUE(ifaces[0].up);
  ASSERT_EQ(ifaces[0].addresses.size(), 2u);
  EXPECT_EQ(ifaces[0].addresses[0].ip, (std::vector<std::uint8_t>{192, 168, 1, 23}));
  EXPECT_EQ(ifaces[0].addresses[1].ip.size(), 16u);
  EXPECT_EQ(ifaces[1].name, "vEthernet (WSL)");
  EXPECT_EQ(ifaces[2].name, "WLAN 2");
  EXPECT_FALSE(ifaces[2].up);
  EXPECT_EQ(ifaces[3].addresses[0].ip,
            (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 10, 1, 2, 3}));
}

TEST(InterfacesWindows, PairingChoiceFromAdapterList) {
  // The WSL adapter is skipped by its name, the down adapter by its state; the mapped address
  // of an up adapter counts as IPv4.
  auto list = sampleAdapters();
  const auto ifaces = ifacesOfAdapters(chain(list));
  const auto urls = pairingURLs(
      8080, "0123456789abcdef", [&] { return std::optional(ifaces); },
      [] { return std::optional<std::string>(); });
  EXPECT_EQ(urls.urls, (std::vector<std::string>{"http://192.168.1.23:8080/?k=0123456789abcdef",
                                                 "http://10.1.2.3:8080/?k=0123456789abcdef"}));
  EXPECT_EQ(urls.primary, "http://192.168.1.23:8080/?k=0123456789abcdef");
}

// Fake GetAdaptersAddresses functions: each hands out one static list or fails.
std::vector<FakeAdapter>* gList = nullptr;
int gCalls = 0;

ULONG WINAPI listAfterOverflow(ULONG, ULONG, PVOID, PIP_ADAPTER_ADDRESSES out, PULONG size) {
  ++gCalls;
  if (*size < 64 * 1024) {
    *size = 64 * 1024;
    return ERROR_BUFFER_OVERFLOW;
  }
  *out = *chain(*gList);
  return NO_ERROR;
}
ULONG WINAPI listFails(ULONG, ULONG, PVOID, PIP_ADAPTER_ADDRESSES, PULONG) {
  return ERROR_NOT_SUPPORTED;
}
ULONG WINAPI listNoData(ULONG, ULONG, PVOID, PIP_ADAPTER_ADDRESSES, PULONG) { return ERROR_NO_DATA; }

TEST(InterfacesWindows, BiggerBufferWhenTheSystemAsks) {
  auto list = sampleAdapters();
  gList = &list;
  gCalls = 0;
  std::string why = "stale";
  const auto ifaces = interfacesFrom(listAfterOverflow, why);
  ASSERT_TRUE(ifaces.has_value());
  EXPECT_EQ(ifaces->size(), 4u);
  EXPECT_EQ(gCalls, 2);
  EXPECT_EQ(why, "");
}

TEST(InterfacesWindows, FailureSaysWhy) {
  std::string why;
  EXPECT_FALSE(interfacesFrom(listFails, why).has_value());
  EXPECT_NE(why.find("GetAdaptersAddresses"), std::string::npos) << why;
  // The system's text is UTF-8 (it is printed after Chinese text).
  EXPECT_NE(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, why.data(),
                                static_cast<int>(why.size()), nullptr, 0), 0);
}

TEST(InterfacesWindows, NoAdaptersSaysWhy) {
  verdalo::base::setLanguage(verdalo::base::Language::kZh);
  std::string why;
  const auto ifaces = interfacesFrom(listNoData, why);
  ASSERT_TRUE(ifaces.has_value());
  EXPECT_TRUE(ifaces->empty());
  EXPECT_EQ(why, "系统没有列出任何网络适配器");
}

TEST(InterfacesWindows, RealAdaptersUnderWine) {
  std::string why;
  const auto ifaces = interfacesFrom(GetAdaptersAddresses, why);
  ASSERT_TRUE(ifaces.has_value()) << why;
  bool loopback = false;
  for (const auto& i : *ifaces) {
    EXPECT_FALSE(i.name.empty());
    for (const auto& a : i.addresses) {
      if (a.ip == std::vector<std::uint8_t>{127, 0, 0, 1}) loopback = true;
    }
  }
  EXPECT_TRUE(loopback) << "no adapter with 127.0.0.1 among " << ifaces->size();
}

}  // namespace
