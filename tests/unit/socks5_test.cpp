// SOCKS5 handshake bytes: tables of known answers (RFC 1928, RFC 1929).
#include <gtest/gtest.h>

#include <string>

#include "relay/socks5.h"

namespace verdalo::relay::socks5 {
namespace {

// Checks the SOCKS5 client's builders and parsers against bytes written out by hand, in the order
// a handshake uses them: greeting, method choice, password exchange, connect request, reply head.
// No socket is opened and the tests share no state. A parser gets the proxy's answer as a string
// and must give either a value or a refusal with its reason in `why`. bytes() makes those strings
// from integers, so zero bytes and values above 127 can stand in a table.
std::string bytes(std::initializer_list<int> list) {
  std::string out;
  for (int b : list) out += static_cast<char>(b);
  return out;
}

// After the version byte comes the number of methods, then the methods: no authentication is
// offered in both cases, and a password adds method 2, which raises the count from 1 to 2.
TEST(Socks5, Greeting) {
  EXPECT_EQ(greeting(false), bytes({0x05, 0x01, 0x00}));
  EXPECT_EQ(greeting(true), bytes({0x05, 0x02, 0x00, 0x02}));
}

TEST(Socks5, MethodChoice) {
  struct Case {
    std::string answer;
    bool withPassword;
    int method;  ///< -1 for a refusal
    const char* why;
  };
  // The verdict depends on what was offered as well as on the answer: 05 02 is a choice with a
  // password and a refusal without one. "HT" has the right length but the wrong version byte, and
  // a lone 05 is too short.
  const Case cases[] = {
      {bytes({0x05, 0x00}), false, 0x00, ""},
      {bytes({0x05, 0x00}), true, 0x00, ""},
      {bytes({0x05, 0x02}), true, 0x02, ""},
      {bytes({0x05, 0x02}), false, -1, "not offered"},
      {bytes({0x05, 0xFF}), false, -1, "requires authentication"},
      {bytes({0x05, 0xFF}), true, -1, "accepts neither"},
      {bytes({0x05, 0x01}), true, -1, "not offered"},  // GSSAPI
      {bytes({0x04, 0x00}), false, -1, "not a SOCKS5 proxy"},
      {"HT", false, -1, "not a SOCKS5 proxy"},
      {bytes({0x05}), false, -1, "not a SOCKS5 proxy"},
  };
  for (const auto& c : cases) {
    std::string why;
    const auto m = chosenMethod(c.answer, c.withPassword, why);
    // -1 can stand for a refusal because a method is one byte, 0 to 255.
    EXPECT_EQ(m ? int(*m) : -1, c.method);
    if (c.method < 0) EXPECT_NE(why.find(c.why), std::string::npos) << why;
  }
}

TEST(Socks5, PasswordRequestAndAnswer) {
  EXPECT_EQ(passwordRequest("verdalo", "s3cr3t"),
            bytes({0x01, 7}) + "verdalo" + bytes({6}) + "s3cr3t");
  // An empty password is still sent, as a length byte of 0.
  EXPECT_EQ(passwordRequest("u", ""), bytes({0x01, 1, 'u', 0}));
  // 255 is the longest name a one-byte length can announce: version, length, 255 name bytes,
  // length and one password byte make 259.
  EXPECT_EQ(passwordRequest(std::string(255, 'a'), "p").size(), 1u + 1 + 255 + 1 + 1);
  // Where plain char is signed, the length byte 255 would compare as -1 without the cast.
  EXPECT_EQ(static_cast<unsigned char>(passwordRequest(std::string(255, 'a'), "p")[1]), 255u);

  // The password exchange has its own version, 1, so 05 00 is refused although its status byte is
  // zero.
  const std::pair<std::string, bool> answers[] = {
      {bytes({0x01, 0x00}), true},  {bytes({0x01, 0x01}), false}, {bytes({0x01, 0xFF}), false},
      {bytes({0x05, 0x00}), false}, {bytes({0x01}), false},
  };
  for (const auto& [answer, ok] : answers) {
    std::string why;
    EXPECT_EQ(passwordAccepted(answer, why), ok);
    EXPECT_EQ(why.empty(), ok);
  }
}

TEST(Socks5, ConnectRequest) {
  struct Case {
    std::string host;
    std::uint16_t port;
    std::string want;
  };
  // The host's form picks the address type: 1 with four bytes, 4 with sixteen, or 3 with a length
  // byte (18 here) before the name. The port follows, high byte first: 443 is 01 BB, as 1 * 256 +
  // 187.
  const Case cases[] = {
      {"127.0.0.1", 443, bytes({0x05, 0x01, 0x00, 0x01, 127, 0, 0, 1, 0x01, 0xBB})},
      {"192.0.2.7", 8080, bytes({0x05, 0x01, 0x00, 0x01, 192, 0, 2, 7, 0x1F, 0x90})},
      {"::1", 80, bytes({0x05, 0x01, 0x00, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0x00, 0x50})},
      {"2001:db8::5", 1, bytes({0x05, 0x01, 0x00, 0x04, 0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0, 1})},
      {"relay.example.test", 65535,
       bytes({0x05, 0x01, 0x00, 0x03, 18}) + "relay.example.test" + bytes({0xFF, 0xFF})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    const auto r = connectRequest(c.host, c.port);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, c.want);
  }
  // A name's length must fit one byte and not be zero, so 255 characters pass while 0 and 256 are
  // refused.
  EXPECT_FALSE(connectRequest("", 80));
  EXPECT_FALSE(connectRequest(std::string(256, 'a'), 80));
  EXPECT_TRUE(connectRequest(std::string(255, 'a'), 80));
}

TEST(Socks5, ReplyHead) {
  struct Case {
    std::string head;
    long rest;  ///< -1 for a refusal
    const char* why;
  };
  // The five-byte head already holds the first address byte, or a name's length. The rest is what
  // remains plus two port bytes: 3 + 2 = 5 for IPv4, 15 + 2 = 17 for IPv6, 9 + 2 = 11 for a
  // nine-byte name.
  const Case cases[] = {
      {bytes({0x05, 0x00, 0x00, 0x01, 127}), 5, ""},
      {bytes({0x05, 0x00, 0x00, 0x04, 0}), 17, ""},
      {bytes({0x05, 0x00, 0x00, 0x03, 9}), 11, ""},
      {bytes({0x05, 0x00, 0x00, 0x03, 0}), 2, ""},
      {bytes({0x05, 0x01, 0x00, 0x01, 0}), -1, "general SOCKS server failure"},
      {bytes({0x05, 0x02, 0x00, 0x01, 0}), -1, "connection not allowed by ruleset"},
      {bytes({0x05, 0x03, 0x00, 0x01, 0}), -1, "network unreachable"},
      {bytes({0x05, 0x04, 0x00, 0x01, 0}), -1, "host unreachable"},
      {bytes({0x05, 0x05, 0x00, 0x01, 0}), -1, "connection refused"},
      {bytes({0x05, 0x06, 0x00, 0x01, 0}), -1, "TTL expired"},
      {bytes({0x05, 0x07, 0x00, 0x01, 0}), -1, "command not supported"},
      {bytes({0x05, 0x08, 0x00, 0x01, 0}), -1, "address type not supported"},
      {bytes({0x05, 0x09, 0x00, 0x01, 0}), -1, "unknown SOCKS5 reply 9"},
      {bytes({0x05, 0x00, 0x00, 0x02, 0}), -1, "malformed"},
      {bytes({0x04, 0x5A, 0x00, 0x01, 0}), -1, "malformed"},
      {bytes({0x05, 0x00, 0x01, 0x01, 0}), -1, "malformed"},
      {bytes({0x05, 0x00, 0x00, 0x01}), -1, "malformed"},
  };
  for (const auto& c : cases) {
    std::string why;
    const auto rest = replyRestSize(c.head, why);
    EXPECT_EQ(rest ? long(*rest) : -1, c.rest);
    if (c.rest < 0) EXPECT_NE(why.find(c.why), std::string::npos) << why;
  }
}

}  // namespace
}  // namespace verdalo::relay::socks5
