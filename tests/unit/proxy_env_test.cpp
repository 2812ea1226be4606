// Proxy choice from environment values: tables of known answers.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "relay/proxy_env.h"

namespace verdalo::relay {
namespace {

TEST(ProxyEnv, VariablesUpperCaseFirstAndCgiDistrustsHTTP_PROXY) {
  struct Case {
    std::map<std::string, std::string> vars;
    ProxyEnv want;
    bool namesAProxy;
  };
  const Case cases[] = {
      {{}, {"", "", "", ""}, false},
      {{{"HTTP_PROXY", "a:1"}, {"http_proxy", "b:2"}}, {"a:1", "", "", ""}, true},
      {{{"HTTP_PROXY", ""}, {"http_proxy", "b:2"}}, {"b:2", "", "", ""}, true},
      {{{"https_proxy", "c:3"}, {"no_proxy", "x"}}, {"", "c:3", "", "x"}, true},
      {{{"HTTPS_PROXY", "C:3"}, {"https_proxy", "c:3"}, {"NO_PROXY", "Y"}, {"no_proxy", "x"}}, {"", "C:3", "", "Y"}, true},
      {{{"REQUEST_METHOD", "GET"}, {"HTTP_PROXY", "evil:1"}}, {"", "", "", ""}, false},
      {{{"REQUEST_METHOD", "GET"}, {"HTTP_PROXY", "evil:1"}, {"http_proxy", "ok:2"}}, {"ok:2", "", "", ""}, true},
      {{{"ALL_PROXY", "socks5h://s:1"}, {"all_proxy", "x:9"}}, {"", "", "socks5h://s:1", ""}, true},
      {{{"ALL_PROXY", ""}, {"all_proxy", "x:9"}}, {"", "", "x:9", ""}, true},
      {{{"NO_PROXY", "*"}}, {"", "", "", "*"}, false},
  };
  for (const auto& c : cases) {
    auto env = proxyEnvFrom([&](const char* name) -> const char* {
      auto it = c.vars.find(name);
      return it == c.vars.end() ? nullptr : it->second.c_str();
    });
    EXPECT_EQ(env.httpProxy, c.want.httpProxy);
    EXPECT_EQ(env.httpsProxy, c.want.httpsProxy);
    EXPECT_EQ(env.allProxy, c.want.allProxy);
    EXPECT_EQ(env.noProxy, c.want.noProxy);
    EXPECT_EQ(env.namesAProxy(), c.namesAProxy);
  }
}

TEST(ProxyEnv, NoProxyRules) {
  struct Case {
    const char* noProxy;
    const char* host;
    const char* port;
    bool exempt;
  };
  const Case cases[] = {
      {"", "relay.example.com", "443", false},
      {"*", "relay.example.com", "443", true},
      {" * ", "anything", "80", true},
      {"relay.example.com", "relay.example.com", "443", true},
      {"RELAY.example.COM", "relay.EXAMPLE.com", "443", true},
      {"example.com", "relay.example.com", "443", true},   // a name covers its subdomains
      {"example.com", "example.com", "443", true},
      {"example.com", "badexample.com", "443", false},
      {".example.com", "relay.example.com", "443", true},  // a suffix: subdomains only
      {".example.com", "example.com", "443", false},
      {"*.example.com", "relay.example.com", "443", true},
      {"*.example.com", "example.com", "443", false},
      {"other.org, example.com", "a.example.com", "80", true},
      {"other.org,,", "a.example.com", "80", false},
      {"example.com:8080", "relay.example.com", "8080", true},
      {"example.com:8080", "relay.example.com", "80", false},
      {"192.0.2.7", "192.0.2.7", "80", true},
      {"192.0.2.7", "192.0.2.8", "80", false},
      {"192.0.2.7:81", "192.0.2.7", "80", false},
      {"192.0.2.0/24", "192.0.2.200", "80", true},
      {"192.0.2.0/24", "192.0.3.1", "80", false},
      {"2001:db8::/32", "2001:db8::5", "443", true},
      {"[2001:db8::5]", "2001:db8::5", "443", true},
      {"[2001:db8::5]:443", "2001:db8::5", "443", true},
      {"2001:db8::5", "2001:db8::6", "443", false},
      {"example.com", "192.0.2.7", "80", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.noProxy) + " / " + c.host + ":" + c.port);
    EXPECT_EQ(noProxyMatches(c.noProxy, c.host, c.port), c.exempt);
  }
}

TEST(ProxyEnv, ProxyChoice) {
  struct Case {
    ProxyEnv env;
    bool secure;
    const char* host;
    bool direct;
    const char* proxyHost;
    const char* proxyPort;
  };
  const ProxyEnv both{"http://hp.example:3128", "http://sp.example:8443", "", ""};
  const Case cases[] = {
      {both, false, "relay.example.com", false, "hp.example", "3128"},
      {both, true, "relay.example.com", false, "sp.example", "8443"},
      {{"http://hp.example:3128", "", "", ""}, true, "relay.example.com", true, "", ""},
      {{"", "http://sp.example:8443", "", ""}, false, "relay.example.com", true, "", ""},
      {both, false, "localhost", true, "", ""},
      {both, false, "LocalHost", true, "", ""},
      {both, false, "127.0.0.1", true, "", ""},
      {both, false, "127.9.9.9", true, "", ""},
      {both, true, "::1", true, "", ""},
      {both, true, "::ffff:127.0.0.1", true, "", ""},
      {{"http://hp.example:3128", "", "", "example.com"}, false, "relay.example.com", true, "", ""},
      // ALL_PROXY serves a scheme whose own variable is unset, for both schemes.
      {{"", "", "socks5://ap.example:1080", ""}, false, "relay.example.com", false, "ap.example", "1080"},
      {{"", "", "socks5://ap.example:1080", ""}, true, "relay.example.com", false, "ap.example", "1080"},
      {{"http://hp.example:3128", "", "socks5://ap.example:1080", ""}, false, "r.example", false, "hp.example", "3128"},
      {{"http://hp.example:3128", "", "socks5://ap.example:1080", ""}, true, "r.example", false, "ap.example", "1080"},
      {{"", "", "socks5://ap.example:1080", "r.example"}, true, "r.example", true, "", ""},
      {{"", "", "socks5://ap.example:1080", ""}, true, "127.0.0.1", true, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.secure ? c.env.httpsProxy : c.env.httpProxy) + " / " + c.env.allProxy + " for " + c.host);
    auto p = proxyFor(c.env, c.secure, c.host, c.secure ? "443" : "80");
    EXPECT_EQ(p.direct, c.direct);
    EXPECT_EQ(p.error, "");
    if (c.direct) continue;
    EXPECT_EQ(p.host, c.proxyHost);
    EXPECT_EQ(p.port, c.proxyPort);
  }
}

TEST(ProxyEnv, ProxyUrlForms) {
  struct Case {
    const char* url;
    ProxyKind kind;
    const char* host;
    const char* port;
    bool hostIsIp;
    const char* authorization;
    const char* user;
    const char* password;
    const char* error;  ///< a part of the error text; empty for none
  };
  const Case cases[] = {
      {"hp.example:3128", ProxyKind::http, "hp.example", "3128", false, "", "", "", ""},
      {"http://hp.example", ProxyKind::http, "hp.example", "80", false, "", "", "", ""},
      {"HTTP://HP.example:1", ProxyKind::http, "HP.example", "1", false, "", "", "", ""},
      {"http://[2001:db8::1]:3128", ProxyKind::http, "2001:db8::1", "3128", true, "", "", "", ""},
      {"http://user:pa%20ss@hp.example:3128", ProxyKind::http, "hp.example", "3128", false, "Basic dXNlcjpwYSBzcw==", "", "", ""},
      {"http://Aladdin:open%20sesame@hp.example:1", ProxyKind::http, "hp.example", "1", false,
       "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==", "", "", ""},
      {"https://sp.example", ProxyKind::https, "sp.example", "443", false, "", "", "", ""},
      {"https://u:p@127.0.0.1:8443", ProxyKind::https, "127.0.0.1", "8443", true, "Basic dTpw", "", "", ""},
      {"socks5://127.0.0.1", ProxyKind::socks5, "127.0.0.1", "1080", true, "", "", "", ""},
      {"socks5h://sp.example:9050", ProxyKind::socks5h, "sp.example", "9050", false, "", "", "", ""},
      {"SOCKS5H://u%3Ax:p%40ss@sp.example:1", ProxyKind::socks5h, "sp.example", "1", false, "", "u:x", "p@ss", ""},
      {"socks5://u@sp.example:1", ProxyKind::socks5, "sp.example", "1", false, "", "u", "", ""},
      {" http://hp.example:3128 ", ProxyKind::http, "hp.example", "3128", false, "", "", "", ""},
      {"socks4://sp.example:1080", ProxyKind::http, "", "", false, "", "", "", "unsupported proxy scheme socks4"},
      {"ftp://sp.example", ProxyKind::http, "", "", false, "", "", "", "unsupported proxy scheme ftp"},
      {"http://hp.example:99999", ProxyKind::http, "", "", false, "", "", "", "invalid proxy port"},
      {"http://hp.example:0", ProxyKind::http, "", "", false, "", "", "", "invalid proxy port"},
      {"socks5://:p@sp.example", ProxyKind::socks5, "", "", false, "", "", "", "1 to 255 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const auto p = proxyFromUrl(c.url);
    EXPECT_FALSE(p.direct);
    if (*c.error) {
      EXPECT_NE(p.error.find(c.error), std::string::npos) << p.error;
      continue;
    }
    EXPECT_EQ(p.error, "");
    EXPECT_EQ(p.kind, c.kind);
    EXPECT_EQ(p.host, c.host);
    EXPECT_EQ(p.port, c.port);
    EXPECT_EQ(p.hostIsIp, c.hostIsIp);
    EXPECT_EQ(p.authorization, c.authorization);
    EXPECT_EQ(p.user, c.user);
    EXPECT_EQ(p.password, c.password);
  }
  // A user name past 255 bytes cannot be said in SOCKS5; the error does not repeat it.
  const auto longName = proxyFromUrl("socks5://" + std::string(256, 'u') + ":secret@sp.example");
  EXPECT_NE(longName.error, "");
  EXPECT_EQ(longName.error.find("uuu"), std::string::npos);
  EXPECT_EQ(longName.error.find("secret"), std::string::npos);
}

TEST(ProxyEnv, Base64KnownAnswers) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe", "//4="},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(base64(in), out) << in;
}

}  // namespace
}  // namespace verdalo::relay
