// The built-in relay that can never answer: reserved hosts and the log line, tables of known answers.
#include <gtest/gtest.h>

#include "base/language.h"
#include "relay/dead_default.h"

namespace verdalo::relay {
namespace {

// The host stands alone, without scheme, port or the brackets of an IPv6 address.
struct HostCase {
  const char* host;
  bool reserved;
};

TEST(DeadDefault, ReservedHosts) {
  const HostCase cases[] = {
      // Documentation ranges, their edges and their neighbours.
      {"192.0.2.0", true}, {"192.0.2.255", true}, {"192.0.1.255", false}, {"192.0.3.0", false},
      {"198.51.100.7", true}, {"198.51.99.255", false}, {"198.51.101.0", false},
      {"203.0.113.80", true}, {"203.0.113.255", true}, {"203.0.112.255", false}, {"203.0.114.0", false},
      // This network, benchmarking, multicast, reserved and broadcast.
      {"0.0.0.0", true}, {"0.255.255.255", true}, {"1.0.0.0", false},
      {"198.18.0.1", true}, {"198.19.255.255", true}, {"198.17.255.255", false}, {"198.20.0.0", false},
      {"224.0.0.1", true}, {"239.255.255.255", true}, {"240.0.0.1", true}, {"255.255.255.255", true},
      {"223.255.255.255", false},
      // Loopback, private and public addresses may be meant by a build.
      {"127.0.0.1", false}, {"10.0.0.1", false}, {"192.168.1.1", false}, {"172.16.0.1", false},
      {"8.8.8.8", false}, {"100.64.0.1", false},
      // IPv6.
      {"2001:db8::1", true}, {"2001:db8:ffff:ffff:ffff:ffff:ffff:ffff", true}, {"2001:db9::1", false},
      {"2001:db7:ffff::1", false}, {"3fff::1", true}, {"3fff:0fff::1", true}, {"3fff:1000::1", false},
      {"::", true}, {"::1", false}, {"100::1", true}, {"100:0:0:1::1", false}, {"ff02::1", true},
      {"fe80::1", false}, {"fd00::1", false}, {"2606:4700::1", false},
      {"::ffff:203.0.113.9", true}, {"::ffff:8.8.8.8", false},
      // Reserved names, in any case, with a final dot.
      {"relay.test", true}, {"test", true}, {"relay.example", true}, {"relay.invalid", true},
      {"example.com", true}, {"relay.example.com", true}, {"Relay.Example.NET.", true},
      {"a.b.example.org", true}, {"", true},
      // Names that only look alike, and ordinary names.
      {"relay.testing", false}, {"mytest", false}, {"notexample.com", false}, {"example.com.cn", false},
      {"relay.verdalo.cn", false}, {"localhost", false}, {"relay", false}, {"1.2.3", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isReservedRelayHost(c.host), c.reserved) << c.host;
  }
}

// The url is the full link address including the room code, as opposed to the bare host in
// HostCase.
struct NoticeCase {
  const char* url;
  const char* notice;  ///< nullptr: nothing to say
};

TEST(DeadDefault, Notices) {
  // The language is set through a free function and lasts beyond this call, so each notice test
  // sets its own and does not depend on which ran before.
  verdalo::base::setLanguage(verdalo::base::Language::kZh);
  // Three outcomes are covered. A reserved host is named in the notice without port or brackets,
  // so [2001:db8::5]:8443 appears as 2001:db8::5. An address with no host, or with http in place
  // of ws or wss, gets the text that names no address. A usable host, loopback included, gives no
  // notice.
  const NoticeCase cases[] = {
      {"ws://203.0.113.80/ws?k=ABCDEFGHJK&role=host",
       "中继服务器: 内置的默认中继地址 203.0.113.80 是保留地址，无法连接；"
       "请用 -relay 指定你自己运行或别人提供给你的中继服务器地址"},
      {"wss://[2001:db8::5]:8443/base/ws?k=ABCDEFGHJK&role=host",
       "中继服务器: 内置的默认中继地址 2001:db8::5 是保留地址，无法连接；"
       "请用 -relay 指定你自己运行或别人提供给你的中继服务器地址"},
      {"wss://relay.example.com/ws?k=ABCDEFGHJK&role=host",
       "中继服务器: 内置的默认中继地址 relay.example.com 是保留地址，无法连接；"
       "请用 -relay 指定你自己运行或别人提供给你的中继服务器地址"},
      // The build setting left empty: the link address is the bare path.
      {"/ws?k=ABCDEFGHJK&role=host",
       "中继服务器: 没有内置可用的默认中继地址；请用 -relay 指定你自己运行或别人提供给你的中继服务器地址"},
      {"http://relay.verdalo.cn/ws?k=ABCDEFGHJK&role=host",
       "中继服务器: 没有内置可用的默认中继地址；请用 -relay 指定你自己运行或别人提供给你的中继服务器地址"},
      {"wss://relay.verdalo.cn/ws?k=ABCDEFGHJK&role=host", nullptr},
      {"ws://127.0.0.1:8080/ws?k=ABCDEFGHJK&role=host", nullptr},
      {"ws://[::1]:8080/ws?k=ABCDEFGHJK&role=host", nullptr},
  };
  for (const auto& c : cases) {
    const auto notice = deadDefaultNotice(c.url);
    // Rows without a notice end here, because the checks below read the optional's value. On
    // failure value_or shows the unexpected text.
    if (!c.notice) {
      EXPECT_FALSE(notice.has_value()) << c.url << ": " << notice.value_or("");
      continue;
    }
    ASSERT_TRUE(notice.has_value()) << c.url;
    EXPECT_EQ(*notice, c.notice) << c.url;
    // Each url in the table carries this room code. The check stands apart from the exact
    // comparison, so it still guards the code if the expected texts are edited.
    EXPECT_EQ(notice->find("ABCDEFGHJK"), std::string::npos) << "the room code is never logged";
  }
}

}  // namespace
}  // namespace verdalo::relay

// Covers one address with a reserved host and one without any host, the two texts a notice can
// have. value_or("") turns a missing notice into an ordinary mismatch instead of reading an empty
// optional.
TEST(DeadDefault, NoticeInEnglish) {
  verdalo::base::setLanguage(verdalo::base::Language::kEn);
  EXPECT_EQ(verdalo::relay::deadDefaultNotice("ws://203.0.113.80/ws?k=ABCDEFGHJK&role=host").value_or(""),
            "relay server: the built-in default relay address 203.0.113.80 is a reserved address and "
            "cannot be reached; name a relay server that you run or that someone gave you with -relay");
  EXPECT_EQ(verdalo::relay::deadDefaultNotice("/ws?k=ABCDEFGHJK&role=host").value_or(""),
            "relay server: no usable built-in default relay address; name a relay server that you "
            "run or that someone gave you with -relay");
}
