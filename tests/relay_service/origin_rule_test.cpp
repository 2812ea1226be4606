// Who may claim what: the Origin rule (a table of requests and whether they go on) and the hash
// kept of a host secret.
#include "relay_service/rules/origin_rule.h"
#include "relay_service/rules/host_secret.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace verdalo::relay_service {
namespace {

TEST(OriginRule, OnlyThePagesOfThisRelayAndNonBrowsersGoOn) {
  struct Row {
    Role role;
    std::optional<std::string_view> origin;
    std::string_view host;
    std::string_view publicOrigin;
    bool allowed;
  };
  const Row table[] = {
      // The PC sends no Origin; any Origin on a host request is a page's.
      {Role::Host, std::nullopt, "relay.example.org", "", true},
      {Role::Host, "https://relay.example.org", "relay.example.org", "", false},
      {Role::Host, "https://relay.example.org", "relay.example.org", "https://relay.example.org", false},
      // Phones: no Origin (not a browser), the relay's own page, or the operator's public origin.
      {Role::Phone, std::nullopt, "relay.example.org", "", true},
      {Role::Phone, "http://127.0.0.1:8080", "127.0.0.1:8080", "", true},
      {Role::Phone, "https://Relay.Example.org", "relay.example.org", "", true},
      {Role::Phone, "https://relay.example.org", "relay.example.org:443", "", true},
      {Role::Phone, "http://relay.example.org", "relay.example.org:80", "", true},
      {Role::Phone, "https://relay.example.org:8443", "relay.example.org:8443", "", true},
      {Role::Phone, "https://relay.example.org", "10.0.0.5:8080", "https://relay.example.org", true},
      {Role::Phone, "https://relay.example.org", "10.0.0.5:8080", "https://relay.example.org/", true},
      // Everything else is another page.
      {Role::Phone, "http://127.0.0.1:1", "127.0.0.1:8080", "", false},
      {Role::Phone, "https://evil.example", "relay.example.org", "", false},
      {Role::Phone, "https://evil.example", "10.0.0.5:8080", "https://relay.example.org", false},
      {Role::Phone, "http://relay.example.org", "10.0.0.5:8080", "https://relay.example.org", false},
      {Role::Phone, "https://relay.example.org:8443", "relay.example.org", "", false},
      {Role::Phone, "https://relay.example.org.evil.example", "relay.example.org", "", false},
      {Role::Phone, "null", "relay.example.org", "", false},
      {Role::Phone, "", "relay.example.org", "", false},
      {Role::Phone, "file://", "relay.example.org", "", false},
      {Role::Phone, "chrome-extension://relay.example.org", "relay.example.org", "", false},
      {Role::Phone, "https://relay.example.org/phone", "relay.example.org", "", false},
      {Role::Phone, "https://relay.example.org", "", "", false},
  };
  for (const Row& r : table) {
    EXPECT_EQ(originAllowed(r.role, r.origin, r.host, r.publicOrigin), r.allowed)
        << (r.role == Role::Host ? "host " : "phone ") << (r.origin ? *r.origin : "(none)") << " Host "
        << r.host << " public " << r.publicOrigin;
  }
}

TEST(HostSecret, OnlyTheHashOfASecretLongEnoughIsKept) {
  auto hex = [](const std::string& raw) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : raw) out += {digits[c >> 4], digits[c & 15]};
    return out;
  };
  const std::string a32(32, 'a');
  // [secret, the hash kept in hexadecimal ("" for no secret)]
  const std::pair<std::string, std::string> table[] = {
      {"", ""},
      {std::string(31, 'a'), ""},  // under 128 bits of hexadecimal
      {a32, "3ba3f5f43b92602683c19aee62a20342b084dd5971ddd33808d81a328879a547"},
      {std::string(257, 'a'), ""},
  };
  for (const auto& [secret, want] : table) EXPECT_EQ(hex(hostSecretHash(secret)), want) << secret.size();
  EXPECT_NE(hostSecretHash(a32), hostSecretHash(std::string(31, 'a') + "b"));
}

}  // namespace
}  // namespace verdalo::relay_service
