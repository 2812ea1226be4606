// Known answers for verdalo-relay's flags, durations and listen addresses.
#include "relay_service/relay_flags.h"

#include <gtest/gtest.h>

namespace verdalo::relay_service {
namespace {

using namespace std::chrono_literals;
using Kind = RelayFlagResult::Kind;

TEST(RelayFlags, DefaultsWithoutArguments) {
  auto r = parseRelayFlags({});
  ASSERT_EQ(r.kind, Kind::Ok);
  EXPECT_EQ(r.options.listen, ":8080");
  EXPECT_EQ(r.options.tlsCert, "");
  EXPECT_EQ(r.options.maxMessage, 1048576u) << "as large as the program's own phone channel takes";
  EXPECT_EQ(r.options.maxPhones, 8u);
  EXPECT_EQ(r.options.maxConns, 20000u);
  EXPECT_EQ(r.options.maxNewPerSec, 20u);
  EXPECT_EQ(r.options.maxHostQueue, 2097152u);
  EXPECT_EQ(r.options.maxConnsPerAddress, 64u);
  EXPECT_EQ(r.options.guessBudget, 10u);
  EXPECT_EQ(r.options.guessWindow, 10min);
  EXPECT_EQ(r.options.guessCooling, 1h);
  EXPECT_EQ(r.options.phoneRate, 1000u);
  EXPECT_EQ(r.options.hostLiveness, 45s);
  EXPECT_EQ(r.options.hostProbeTimeout, 2s);
  EXPECT_EQ(r.options.trustedProxy, "");
  EXPECT_EQ(r.options.pingPeriod, 30s);
  EXPECT_EQ(r.options.silenceTimeout, 90s);
  EXPECT_EQ(r.options.threads, 1u);
}

TEST(RelayFlags, EverySpelling) {
  auto r = parseRelayFlags({"-listen", "127.0.0.1:9000", "--max-phones=3", "-max-conns=10",
                            "-max-new-per-sec", "0", "-max-message", "100", "-max-host-queue", "5000",
                            "-ping-period", "250ms", "-silence-timeout=1m30s", "-tls-cert", "c.pem",
                            "-tls-key", "k.pem", "-threads=4", "-max-conns-per-addr", "0",
                            "-guess-budget=3", "-guess-window", "1m", "-guess-cooling", "2s",
                            "-phone-rate", "7", "-host-liveness", "5s", "-host-probe-timeout", "300ms",
                            "-trusted-proxy", "10.0.0.0/8, ::1", "rest", "-bogus"});
  ASSERT_EQ(r.kind, Kind::Ok) << r.error;
  EXPECT_EQ(r.options.listen, "127.0.0.1:9000");
  EXPECT_EQ(r.options.maxPhones, 3u);
  EXPECT_EQ(r.options.maxConns, 10u);
  EXPECT_EQ(r.options.maxNewPerSec, 0u);
  EXPECT_EQ(r.options.maxMessage, 100u);
  EXPECT_EQ(r.options.maxHostQueue, 5000u);
  EXPECT_EQ(r.options.pingPeriod, 250ms);
  EXPECT_EQ(r.options.silenceTimeout, 90s);
  EXPECT_EQ(r.options.tlsCert, "c.pem");
  EXPECT_EQ(r.options.tlsKey, "k.pem");
  EXPECT_EQ(r.options.threads, 4u);
  EXPECT_EQ(r.options.maxConnsPerAddress, 0u);
  EXPECT_EQ(r.options.guessBudget, 3u);
  EXPECT_EQ(r.options.guessWindow, 1min);
  EXPECT_EQ(r.options.guessCooling, 2s);
  EXPECT_EQ(r.options.phoneRate, 7u);
  EXPECT_EQ(r.options.hostLiveness, 5s);
  EXPECT_EQ(r.options.hostProbeTimeout, 300ms);
  EXPECT_EQ(r.options.trustedProxy, "10.0.0.0/8, ::1");
}

TEST(RelayFlags, HelpAndErrors) {
  EXPECT_EQ(parseRelayFlags({"-h"}).kind, Kind::Help);
  EXPECT_EQ(parseRelayFlags({"--help"}).kind, Kind::Help);
  // Help is asked for by the name alone, as in verdalo's command line: a value does not matter.
  EXPECT_EQ(parseRelayFlags({"-help=1"}).kind, Kind::Help);
  EXPECT_EQ(parseRelayFlags({"--h=x"}).kind, Kind::Help);
  EXPECT_EQ(parseRelayFlags({"-max-phones", "x", "-h"}).kind, Kind::Error);
  const std::pair<std::vector<std::string>, const char*> errors[] = {
      {{"-nope"}, "flag provided but not defined: -nope"},
      {{"-listen"}, "flag needs an argument: -listen"},
      {{"---listen"}, "bad flag syntax: ---listen"},
      {{"-=x"}, "bad flag syntax: -=x"},
      {{"-max-conns", "0"}, "invalid value \"0\" for flag -max-conns: parse error"},
      {{"-max-conns", "+5"}, "invalid value \"+5\" for flag -max-conns: parse error"},
      {{"-max-conns", "4294967296"}, "invalid value \"4294967296\" for flag -max-conns: parse error"},
      {{"-max-new-per-sec", "-1"}, "invalid value \"-1\" for flag -max-new-per-sec: parse error"},
      {{"-threads", "0"}, "invalid value \"0\" for flag -threads: parse error"},
      {{"-threads", "257"}, "invalid value \"257\" for flag -threads: parse error"},
      {{"-ping-period", "1x"}, "invalid value \"1x\" for flag -ping-period: parse error"},
      {{"-listen", "[::1]"}, "invalid value \"[::1]\" for flag -listen: parse error"},
      {{"-tls-key", "k.pem"}, "-tls-cert and -tls-key must be given together"},
      {{"-trusted-proxy", "10.0.0.0/33"}, "invalid value \"10.0.0.0/33\" for flag -trusted-proxy: parse error"},
      {{"-trusted-proxy", "nginx"}, "invalid value \"nginx\" for flag -trusted-proxy: parse error"},
  };
  for (const auto& [args, message] : errors) {
    auto r = parseRelayFlags(args);
    EXPECT_EQ(r.kind, Kind::Error) << args[0];
    EXPECT_EQ(r.error, message);
  }
}

TEST(RelayFlags, UsageListingIsExact) {
  EXPECT_EQ(relayUsageText("./verdalo-relay"),
            "Usage of ./verdalo-relay:\n"
            "  -guess-budget int\n"
            "    \tdistinct room codes one address may ask for, as a host or a phone, within -guess-window, 0 for no "
            "limit; past it every request gets 429 (default 10)\n"
            "  -guess-cooling duration\n"
            "    \thow long an address past -guess-budget gets 429 on every request (default 1h0m0s)\n"
            "  -guess-window duration\n"
            "    \tthe window of -guess-budget (default 10m0s)\n"
            "  -host-liveness duration\n"
            "    \ta host heard from within this long keeps its room; a second host is answered 409 (default 45s)\n"
            "  -host-probe-timeout duration\n"
            "    \ta host pinged because a second host asked for its room is dropped if silent this long (default 2s)\n"
            "  -listen string\n"
            "    \thost:port to listen on; an empty host listens on every interface (default \":8080\")\n"
            "  -log-format string\n"
      "    \tlog lines as kv (key=value) or json (default \"kv\")\n"
      "  -max-conns int\n"
            "    \topen connections in all; more are answered 503 (default 20000)\n"
            "  -max-conns-per-addr int\n"
            "    \topen connections of one IPv4 address or IPv6 /64, 0 for no limit; more are answered 429 (default 64)\n"
            "  -max-host-queue int\n"
            "    \tbytes waiting toward one host; the phone whose message would pass it is closed with 1008 (default 2097152)\n"
            "  -max-message int\n"
            "    \tlargest phone message in bytes; a larger one closes the phone with 1009 (default 1048576)\n"
            "  -max-new-per-sec int\n"
            "    \tnew connections per second from one address, 0 for no limit; more are answered 429 (default 20)\n"
            "  -max-phones int\n"
            "    \tphones in one room; more are answered 503 (default 8)\n"
            "  -max-unfinished-bytes int\n"
            "    \tbytes held in unfinished messages across the node; the connection that would pass it is closed "
            "with 1008 (default 67108864)\n"
            "  -message-deadline duration\n"
            "    \ta message must be whole this long after its first frame (pings do not extend it); else its "
            "connection is closed with 1008 (default 10s)\n"
            "  -metrics string\n"
      "    \thost:port serving Prometheus metrics at /metrics, apart from the public port; off when empty\n"
      "  -phone-rate int\n"
            "    \tmessages a second one phone may send, 0 for no limit; a faster phone is closed with 1008 (default 1000)\n"
            "  -ping-period duration\n"
            "    \tping every connection this often (default 30s)\n"
            "  -public-origin string\n"
            "    \torigin the phone page is served under (https://relay.example.org), accepted besides the "
            "request's Host for phone sockets; for a proxy that rewrites Host\n"
            "  -silence-timeout duration\n"
            "    \tdrop a connection that sent nothing for this long (default 1m30s)\n"
            "  -threads int\n"
            "    \tthreads serving connections; one forwards every message on the thread that read it (default 1)\n"
            "  -tls-cert string\n"
            "    \tPEM certificate chain file; with -tls-key, serve https and wss\n"
            "  -tls-key string\n"
            "    \tPEM private key file for -tls-cert\n"
            "  -trusted-proxy string\n"
            "    \tcomma-separated address blocks (10.0.0.0/8,::1) of proxies whose X-Forwarded-For names the client\n"
            "  -version\n"
            "    \tprint the version and exit\n");
}

TEST(RelayFlags, Durations) {
  const std::pair<const char*, long long> good[] = {
      {"1ms", 1}, {"30s", 30000}, {"1m30s", 90000}, {"2h", 7200000}, {"1h1m1s1ms", 3661001},
      {"0s5ms", 5}, {"168h", 604800000},
  };
  for (const auto& [text, ms] : good) {
    auto d = parseDuration(text);
    ASSERT_TRUE(d) << text;
    EXPECT_EQ(d->count(), ms) << text;
  }
  for (const char* bad : {"", "0s", "30", "s", "1.5s", "-1s", "1 s", "1sec", "169h", "99999999999999999999s"}) {
    EXPECT_FALSE(parseDuration(bad)) << bad;
  }
}

TEST(RelayFlags, ListenAddresses) {
  struct Case {
    const char* text;
    bool ok;
    const char* host;
    unsigned port;
  };
  const Case cases[] = {
      {":8080", true, "", 8080},          {"127.0.0.1:0", true, "127.0.0.1", 0},
      {"[::1]:443", true, "::1", 443},    {"relay.example:80", true, "relay.example", 80},
      {"0.0.0.0:65535", true, "0.0.0.0", 65535},
      {"8080", false, "", 0},             {":65536", false, "", 0},
      {"::1:80", false, "", 0},           {"[]:80", false, "", 0},
      {"[::1]80", false, "", 0},          {"host:", false, "", 0},
      {"host:http", false, "", 0},
  };
  for (const Case& c : cases) {
    auto a = parseListenAddress(c.text);
    ASSERT_EQ(a.has_value(), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(a->host, c.host);
    EXPECT_EQ(a->port, c.port);
  }
}

}  // namespace
}  // namespace verdalo::relay_service
