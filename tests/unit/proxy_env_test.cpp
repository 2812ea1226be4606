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
  };
  const Case cases[] = {
      {{}, {"", "", ""}},
      {{{"HTTP_PROXY", "a:1"}, {"http_proxy", "b:2"}}, {"a:1", "", ""}},
      {{{"HTTP_PROXY", ""}, {"http_proxy", "b:2"}}, {"b:2", "", ""}},
      {{{"https_proxy", "c:3"}, {"no_proxy", "x"}}, {"", "c:3", "x"}},
      {{{"HTTPS_PROXY", "C:3"}, {"https_proxy", "c:3"}, {"NO_PROXY", "Y"}, {"no_proxy", "x"}}, {"", "C:3", "Y"}},
      {{{"REQUEST_METHOD", "GET"}, {"HTTP_PROXY", "evil:1"}}, {"", "", ""}},
      {{{"REQUEST_METHOD", "GET"}, {"HTTP_PROXY", "evil:1"}, {"http_proxy", "ok:2"}}, {"ok:2", "", ""}},
  };
  for (const auto& c : cases) {
    auto env = proxyEnvFrom([&](const char* name) -> const char* {
      auto it = c.vars.find(name);
      return it == c.vars.end() ? nullptr : it->second.c_str();
    });
    EXPECT_EQ(env.httpProxy, c.want.httpProxy);
    EXPECT_EQ(env.httpsProxy, c.want.httpsProxy);
    EXPECT_EQ(env.noProxy, c.want.noProxy);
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
    const char* authorization;
    bool error;
  };
  const ProxyEnv both{"http://hp.example:3128", "http://sp.example:8443", ""};
  const Case cases[] = {
      {both, false, "relay.example.com", false, "hp.example", "3128", "", false},
      {both, true, "relay.example.com", false, "sp.example", "8443", "", false},
      {{"http://hp.example:3128", "", ""}, true, "relay.example.com", true, "", "", "", false},
      {{"", "http://sp.example:8443", ""}, false, "relay.example.com", true, "", "", "", false},
      {both, false, "localhost", true, "", "", "", false},
      {both, false, "LocalHost", true, "", "", "", false},
      {both, false, "127.0.0.1", true, "", "", "", false},
      {both, false, "127.9.9.9", true, "", "", "", false},
      {both, true, "::1", true, "", "", "", false},
      {both, true, "::ffff:127.0.0.1", true, "", "", "", false},
      {{"http://hp.example:3128", "", "example.com"}, false, "relay.example.com", true, "", "", "", false},
      {{"hp.example:3128", "", ""}, false, "relay.example.com", false, "hp.example", "3128", "", false},
      {{"http://hp.example", "", ""}, false, "relay.example.com", false, "hp.example", "80", "", false},
      {{"http://[2001:db8::1]:3128", "", ""}, false, "relay.example.com", false, "2001:db8::1", "3128", "", false},
      {{"http://user:pa%20ss@hp.example:3128", "", ""}, false, "r.example", false, "hp.example", "3128",
       "Basic dXNlcjpwYSBzcw==", false},
      {{"http://Aladdin:open%20sesame@hp.example:1", "", ""}, false, "r.example", false, "hp.example", "1",
       "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==", false},
      {{"socks5://hp.example:1080", "", ""}, false, "r.example", false, "", "", "", true},
      {{"https://hp.example:443", "", ""}, false, "r.example", false, "", "", "", true},
      {{"http://hp.example:99999", "", ""}, false, "r.example", false, "", "", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.secure ? c.env.httpsProxy : c.env.httpProxy) + " for " + c.host);
    auto p = proxyFor(c.env, c.secure, c.host, c.secure ? "443" : "80");
    EXPECT_EQ(p.direct, c.direct);
    EXPECT_EQ(!p.error.empty(), c.error);
    if (c.direct || c.error) continue;
    EXPECT_EQ(p.host, c.proxyHost);
    EXPECT_EQ(p.port, c.proxyPort);
    EXPECT_EQ(p.authorization, c.authorization);
  }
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
