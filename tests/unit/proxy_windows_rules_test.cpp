// Windows' proxy list and bypass list: tables of known answers.
#include <gtest/gtest.h>

#include <string>

#include "relay/proxy_windows_rules.h"

namespace verdalo::relay {
namespace {

TEST(WindowsProxyRules, ProxyListPerScheme) {
  struct Case {
    const char* list;
    const char* forHttp;   ///< ws:// relays
    const char* forHttps;  ///< wss:// relays
  };
  const Case cases[] = {
      {"", "", ""},
      {"proxy.example:3128", "http://proxy.example:3128", "http://proxy.example:3128"},
      {"  proxy.example:3128 ", "http://proxy.example:3128", "http://proxy.example:3128"},
      {"http=h.example:80;https=s.example:443", "http://h.example:80", "http://s.example:443"},
      {"HTTPS=s.example:443;HTTP=h.example:80", "http://h.example:80", "http://s.example:443"},
      {"http=h.example:80 https=s.example:443", "http://h.example:80", "http://s.example:443"},
      {"http=h.example:80", "http://h.example:80", ""},
      {"https=s.example:443", "", "http://s.example:443"},
      {"ftp=f.example:21", "", ""},
      {"ftp=f.example:21;socks=k.example:1080", "socks4://k.example:1080", "socks4://k.example:1080"},
      {"http=h.example:80;socks=k.example:1080", "http://h.example:80", "socks4://k.example:1080"},
      {"socks=socks5://k.example:1080", "socks5://k.example:1080", "socks5://k.example:1080"},
      {"https=https://s.example:8443", "", "https://s.example:8443"},
      {"http=;https=s.example:1", "", "http://s.example:1"},
      {"a.example:1;b.example:2", "http://a.example:1", "http://a.example:1"},
      {"http=h.example:80;all.example:9", "http://h.example:80", "http://all.example:9"},
      {"[2001:db8::1]:3128", "http://[2001:db8::1]:3128", "http://[2001:db8::1]:3128"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    EXPECT_EQ(windowsProxyUrl(c.list, false), c.forHttp);
    EXPECT_EQ(windowsProxyUrl(c.list, true), c.forHttps);
  }
}

TEST(WindowsProxyRules, BypassList) {
  struct Case {
    const char* bypass;
    const char* host;
    const char* port;
    bool exempt;
  };
  const Case cases[] = {
      {"", "relay.example.com", "443", false},
      {"<local>", "relay", "443", true},
      {"<local>", "RELAY", "443", true},
      {"<local>", "relay.example.com", "443", false},
      {"<local>", "192.0.2.7", "443", false},
      {"<local>", "2001:db8::5", "443", false},
      {"relay.example.com", "relay.example.com", "443", true},
      {"Relay.Example.COM", "relay.example.com.", "443", true},
      {"example.com", "relay.example.com", "443", false},  // no wildcard: that name only
      {"*.example.com", "relay.example.com", "443", true},
      {"*.example.com", "a.b.example.com", "443", true},
      {"*.example.com", "example.com", "443", false},
      {"*example.com", "badexample.com", "443", true},
      {"relay.*", "relay.example.com", "443", true},
      {"r*y.example.com", "relay.example.com", "443", true},
      {"r*z.example.com", "relay.example.com", "443", false},
      {"*", "anything.example", "80", true},
      {"192.0.2.*", "192.0.2.7", "80", true},
      {"192.0.2.*", "192.0.3.7", "80", false},
      {"10.*;192.0.2.7", "192.0.2.7", "80", true},
      {"a.example; b.example ,relay.example.com", "relay.example.com", "80", true},
      {"relay.example.com:8080", "relay.example.com", "8080", true},
      {"relay.example.com:8080", "relay.example.com", "443", false},
      {"https://relay.example.com", "relay.example.com", "443", true},
      {"[2001:db8::5]", "2001:db8::5", "443", true},
      {"[2001:db8::5]:443", "2001:db8::5", "80", false},
      {"<-loopback>", "relay.example.com", "443", false},
      {";;", "relay.example.com", "443", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.bypass) + " / " + c.host + ":" + c.port);
    EXPECT_EQ(windowsBypassMatches(c.bypass, c.host, c.port), c.exempt);
  }
}

TEST(WindowsProxyRules, FixedProxyChoice) {
  struct Case {
    WindowsProxySettings settings;
    bool secure;
    const char* host;
    bool direct;
    ProxyKind kind;
    const char* proxyHost;
    const char* proxyPort;
    bool error;
  };
  const WindowsProxySettings perScheme{false, "", "http=h.example:3128;https=s.example:8080", "<local>;*.corp.example"};
  const Case cases[] = {
      {perScheme, false, "relay.example.com", false, ProxyKind::http, "h.example", "3128", false},
      {perScheme, true, "relay.example.com", false, ProxyKind::http, "s.example", "8080", false},
      {perScheme, true, "relay", true, ProxyKind::http, "", "", false},
      {perScheme, true, "relay.corp.example", true, ProxyKind::http, "", "", false},
      {perScheme, true, "127.0.0.1", true, ProxyKind::http, "", "", false},
      {perScheme, true, "localhost", true, ProxyKind::http, "", "", false},
      {{false, "", "", ""}, true, "relay.example.com", true, ProxyKind::http, "", "", false},
      {{false, "", "http=h.example:3128", ""}, true, "relay.example.com", true, ProxyKind::http, "", "", false},
      {{false, "", "h.example", ""}, false, "relay.example.com", false, ProxyKind::http, "h.example", "80", false},
      {{false, "", "socks=k.example:1080", ""}, false, "relay.example.com", false, ProxyKind::http, "", "", true},
      {{false, "", "https=https://s.example", ""}, true, "r.example", false, ProxyKind::https, "s.example", "443", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings.proxy + " / " + c.settings.bypass + " for " + c.host);
    const auto p = windowsFixedProxyFor(c.settings, c.secure, c.host, c.secure ? "443" : "80");
    EXPECT_EQ(p.direct, c.direct);
    EXPECT_EQ(!p.error.empty(), c.error);
    if (c.direct || c.error) continue;
    EXPECT_EQ(p.kind, c.kind);
    EXPECT_EQ(p.host, c.proxyHost);
    EXPECT_EQ(p.port, c.proxyPort);
  }
}

}  // namespace
}  // namespace verdalo::relay
