// Command-line flags of verdalo-relay.
#include "relay_service/relay_flags.h"

#include <cstdint>
#include <limits>

#include "relay_service/rules/peer_address.h"

namespace verdalo::relay_service {

namespace {

/// The largest count any limit accepts.
constexpr std::uint64_t kMaxCount = std::numeric_limits<std::uint32_t>::max();

/// The service's flags, writing into o; each default is o's value. The limits must allow at least
/// one of what they count, except -max-new-per-sec, where 0 turns the limit off.
std::vector<base::Flag> relayFlagTable(RelayOptions& o) {
  // Shared by -listen and -metrics, so both accept the same forms. The -metrics check holds its
  // own copy because the returned table outlives this local.
  auto isListenAddress = [](std::string_view v) { return parseListenAddress(v).has_value(); };
  // The entries are bound to the fields of o, so o must outlive the table. Besides
  // -max-new-per-sec, the flags -max-conns-per-addr, -guess-budget and -phone-rate also take 0 for
  // no limit; the other counts start at 1. Each check sees one flag's value alone, so a rule
  // between two flags has to wait for parseRelayFlags.
  return {
      base::stringFlag("listen", o.listen,
                       "host:port to listen on; an empty host listens on every interface", isListenAddress),
      base::stringFlag("tls-cert", o.tlsCert, "PEM certificate chain file; with -tls-key, serve https and wss"),
      base::stringFlag("tls-key", o.tlsKey, "PEM private key file for -tls-cert"),
      base::intFlag("max-message", o.maxMessage, 1, kMaxCount,
                    "largest phone message in bytes; a larger one closes the phone with 1009"),
      base::intFlag("max-phones", o.maxPhones, 1, kMaxCount, "phones in one room; more are answered 503"),
      base::intFlag("max-conns", o.maxConns, 1, kMaxCount, "open connections in all; more are answered 503"),
      base::intFlag("max-new-per-sec", o.maxNewPerSec, 0, kMaxCount,
                    "new connections per second from one address, 0 for no limit; more are answered 429"),
      base::intFlag("max-host-queue", o.maxHostQueue, 1, kMaxCount,
                    "bytes waiting toward one host; the phone whose message would pass it is closed with 1008"),
      base::intFlag("max-conns-per-addr", o.maxConnsPerAddress, 0, kMaxCount,
                    "open connections of one IPv4 address or IPv6 /64, 0 for no limit; more are answered 429"),
      base::intFlag("guess-budget", o.guessBudget, 0, kMaxCount,
                    "distinct room codes one address may ask for, as a host or a phone, within -guess-window, 0 for no "
                    "limit; past it every request gets 429"),
      base::durationFlag("guess-window", o.guessWindow, "the window of -guess-budget"),
      base::durationFlag("guess-cooling", o.guessCooling,
                         "how long an address past -guess-budget gets 429 on every request"),
      base::intFlag("phone-rate", o.phoneRate, 0, kMaxCount,
                    "messages a second one phone may send, 0 for no limit; a faster phone is closed with 1008"),
      base::durationFlag("host-liveness", o.hostLiveness,
                         "a host heard from within this long keeps its room; a second host is answered 409"),
      base::durationFlag("host-probe-timeout", o.hostProbeTimeout,
                         "a host pinged because a second host asked for its room is dropped if silent this long"),
      base::stringFlag("trusted-proxy", o.trustedProxy,
                       "comma-separated address blocks (10.0.0.0/8,::1) of proxies whose X-Forwarded-For names the client",
                       [](std::string_view v) { return parseAddressBlocks(v).has_value(); }),
      base::durationFlag("ping-period", o.pingPeriod, "ping every connection this often"),
      base::durationFlag("silence-timeout", o.silenceTimeout, "drop a connection that sent nothing for this long"),
      base::durationFlag("message-deadline", o.messageDeadline,
                         "a message must be whole this long after its first frame (pings do not extend it); "
                         "else its connection is closed with 1008"),
      base::intFlag("max-unfinished-bytes", o.maxUnfinishedBytes, 1, kMaxCount,
                    "bytes held in unfinished messages across the node; the connection that would pass it is "
                    "closed with 1008"),
      base::stringFlag("public-origin", o.publicOrigin,
                       "origin the phone page is served under (https://relay.example.org), accepted besides the "
                       "request's Host for phone sockets; for a proxy that rewrites Host"),
      base::intFlag("threads", o.threads, 1, kMaxRelayThreads,
                    "threads serving connections; one forwards every message on the thread that read it"),
      base::stringFlag("metrics", o.metrics,
                       "host:port serving Prometheus metrics at /metrics, apart from the public port; off when empty",
                       [isListenAddress](std::string_view v) { return v.empty() || isListenAddress(v); }),
      base::stringFlag("log-format", o.logFormat, "log lines as kv (key=value) or json",
                       [](std::string_view v) { return v == "kv" || v == "json"; }),
      base::switchFlag("version", o.version, "print the version and exit"),
  };
}

}  // namespace

// Both forms cut out the host and leave the port's text to one shared check at the end. The host
// is neither resolved nor tested as an address, so "[abc]:80" passes with host abc.
std::optional<ListenAddress> parseListenAddress(std::string_view text) {
  ListenAddress a;
  std::string_view portText;
  if (text.starts_with("[")) {
    auto close = text.find(']');
    // The size test must come before text[close + 1], which would otherwise read past the end. In
    // "[::1]" close is 4 and the size 5, so it has no port; in "[::1]:8080" the host is the 3
    // characters from index 1 and the port text starts at 6.
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      return std::nullopt;
    }
    a.host = std::string(text.substr(1, close - 1));
    // Empty brackets are refused; every interface is written without them, as in ":8080".
    if (a.host.empty()) return std::nullopt;
    portText = text.substr(close + 2);
  } else {
    // Splitting at the last colon gives ":8080" an empty host, and lets the check below catch bare
    // IPv6: "::1" splits into host ":" and port text "1", and the colon left in the host rejects
    // it.
    auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    a.host = std::string(text.substr(0, colon));
    if (a.host.find(':') != std::string::npos) return std::nullopt;  // IPv6 needs brackets
    portText = text.substr(colon + 1);
  }
  auto port = base::parseCount(portText, 65535);
  if (!port) return std::nullopt;
  // The bound of 65535 given to parseCount makes this narrowing lossless; port 0 is kept as valid.
  a.port = static_cast<unsigned short>(*port);
  return a;
}

RelayFlagResult parseRelayFlags(const std::vector<std::string>& args) {
  RelayFlagResult result;
  // The table writes straight into result.options, so a flag that is not given keeps its default
  // from RelayOptions.
  base::FlagParse parsed = base::parseFlagTable(relayFlagTable(result.options), args);
  result.kind = parsed.kind;
  result.error = std::move(parsed.error);
  // The two emptiness tests differ exactly when one of the pair is set: a certificate alone gives
  // false != true. An empty value counts as not given. Only an Ok result is tested, so the
  // parser's own error or help outcome is not overwritten.
  if (result.kind == RelayFlagResult::Kind::Ok &&
      result.options.tlsCert.empty() != result.options.tlsKey.empty()) {
    result.kind = RelayFlagResult::Kind::Error;
    result.error = "-tls-cert and -tls-key must be given together";
  }
  return result;
}

std::string relayUsageText(const std::string& program) {
  // Fresh options make the listing show the built-in defaults, not values from the current command
  // line.
  RelayOptions defaults;
  return base::flagUsage(program, relayFlagTable(defaults));
}

}  // namespace verdalo::relay_service
